// The on-device speech service on PocketSphinx.
#pragma once

#include <filesystem>
#include <memory>

#include "common/model_lookup.h"
#include "common/speech.h"

struct ps_decoder_s;

namespace velmora {

// Models are looked up under modelRoot.
std::unique_ptr<SpeechService> newPocketSphinxSpeechService(
    std::filesystem::path modelRoot = kModelRoot);

// A decoder for model with the service's configuration and the engine's log off, or null.
// Freed with ps_free.
ps_decoder_s* newDecoder(const Model& model);

// The transcript text of an engine hypothesis: words joined by single spaces, without filler
// words ("<sil>", "[NOISE]", "+breath+") or alternate-pronunciation markers ("the(2)").
std::string wordsOf(const char* hypothesis);

}  // namespace velmora
