// The on-device speech service on PocketSphinx.
#pragma once

#include <filesystem>
#include <memory>

#include "real/model_lookup.h"
#include "service/speech.h"

namespace velmora {

// Models are looked up under modelRoot.
std::unique_ptr<SpeechService> newPocketSphinxSpeechService(
    std::filesystem::path modelRoot = kModelRoot);

}  // namespace velmora
