// The recognition engine's configuration, in one place: every decoder of the service, the tests
// and the benchmarks is made here.
#pragma once

#include <string>

#include "real/model_lookup.h"

struct ps_decoder_s;

namespace velmora {

// A decoder for model with the service's configuration and the engine's log off, or null.
// Freed with ps_free.
ps_decoder_s* newDecoder(const Model& model);

// Turns the engine's own log off, for the whole process.
void silenceEngineLog();

// The transcript text of an engine hypothesis: words joined by single spaces, without filler
// words ("<sil>", "[NOISE]", "+breath+") or alternate-pronunciation markers ("the(2)").
std::string wordsOf(const char* hypothesis);

}  // namespace velmora
