// The on-device speech service on PocketSphinx.
#pragma once

#include <filesystem>
#include <memory>

#include "real/decoder.h"
#include "real/model_lookup.h"
#include "service/speech.h"

namespace velmora {

// Models are looked up under modelRoot; decoders take options (benchmarks sweep them).
std::unique_ptr<SpeechService> newPocketSphinxSpeechService(
    std::filesystem::path modelRoot = kModelRoot, DecoderOptions options = serviceOptions());

}  // namespace velmora
