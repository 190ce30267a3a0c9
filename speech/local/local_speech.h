// The on-device speech service: for each locale, the engine of the model the lookup chooses
// among every engine's installed models.
#pragma once

#include <memory>
#include <vector>

#include "service/speech.h"
#include "speech/models/model_lookup.h"

namespace velmora {

// The installed models, listed once: whisper's files, then PocketSphinx's folders.
std::vector<InstalledModel> installedModels();

// A service of models (installedModels() by default).
std::unique_ptr<SpeechService> newLocalSpeechService(std::vector<InstalledModel> models);
std::unique_ptr<SpeechService> newLocalSpeechService();

}  // namespace velmora
