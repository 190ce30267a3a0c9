// The on-device speech service on PocketSphinx.
#pragma once

#include <filesystem>
#include <memory>

#include "common/model_lookup.h"
#include "common/speech.h"

namespace velmora {

// Models are looked up under modelRoot.
std::unique_ptr<SpeechService> newPocketSphinxSpeechService(
    std::filesystem::path modelRoot = kModelRoot);

// The transcript text of an engine hypothesis: words joined by single spaces, without filler
// words ("<sil>", "[NOISE]", "+breath+") or alternate-pronunciation markers ("the(2)").
std::string wordsOf(const char* hypothesis);

}  // namespace velmora
