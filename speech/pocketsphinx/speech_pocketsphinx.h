// The on-device speech service on PocketSphinx.
#pragma once

#include <filesystem>
#include <memory>

#include "service/speech.h"
#include "speech/pocketsphinx/decoder.h"
#include "speech/pocketsphinx/models.h"

namespace velmora {

// Models are looked up under modelRoot; decoders take options (benchmarks sweep them).
std::unique_ptr<SpeechService> newPocketSphinxSpeechService(
    std::filesystem::path modelRoot = kPocketSphinxRoot, DecoderOptions options = serviceOptions());

}  // namespace velmora
