// The on-device speech service: for each locale, the engine of the model the lookup chooses
// among every engine's installed models.
#pragma once

#include <memory>

#include "service/speech.h"

namespace velmora {

// Lists the installed models once, whisper's files and PocketSphinx's folders, each read and
// checked once; a locale's recognizer runs the best of them.
std::unique_ptr<SpeechService> newLocalSpeechService();

}  // namespace velmora
