// The on-device speech service on PocketSphinx.
#pragma once

#include <filesystem>
#include <memory>

#include "service/speech.h"
#include "speech/host/host.h"
#include "speech/pocketsphinx/decoder.h"
#include "speech/pocketsphinx/models.h"

namespace velmora {

// A recognizer's engine on model.
std::unique_ptr<host::Engine> newPocketSphinxEngine(PocketSphinxModel model,
                                                    DecoderOptions options = serviceOptions());

// Models are looked up under modelRoot; decoders take options (benchmarks sweep them).
std::unique_ptr<SpeechService> newPocketSphinxSpeechService(
    std::filesystem::path modelRoot = kPocketSphinxRoot, DecoderOptions options = serviceOptions());

}  // namespace velmora
