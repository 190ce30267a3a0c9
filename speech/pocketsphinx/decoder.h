// The recognition engine's configuration, in one place: every decoder of the service, the tests
// and the benchmarks is made here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "speech/pocketsphinx/models.h"

struct ps_decoder_s;

namespace velmora {

// Engine options on top of the model's own, as flag and value: {"-beam", "1e-60"}; and one of
// ours, {kVocabulary, "N"}: the decoder knows only the N words of the dictionary that the
// language model finds likeliest on their own. The service knows every word: 20,000 cost it a
// third of the CPU but one word in 30 of ordinary prose (BENCHMARKS.md).
using DecoderOptions = std::vector<std::pair<std::string, std::string>>;
inline constexpr char kVocabulary[] = "vocabulary";

// The service's options, each with the reason it is set.
const DecoderOptions& serviceOptions();

// A decoder for model with options (benchmarks sweep them; everything else takes the
// service's) and the engine's log off, or null when the model or an option is refused. Freed
// with ps_free.
ps_decoder_s* newDecoder(const PocketSphinxModel& model,
                         const DecoderOptions& options = serviceOptions());

// The engine's live cepstral mean, which it learns from speech, follows the audio during an
// utterance too, from a new decoder's first frames on: weighMeanPrior once, when the decoder is
// made, and followMean after each piece of audio it processes, on its thread. The service does;
// the engine alone of the tests and benchmarks does not.
void weighMeanPrior(ps_decoder_s* decoder);
void followMean(ps_decoder_s* decoder);

// Turns the engine's own log off, for the whole process.
void silenceEngineLog();

// The transcript text of an engine hypothesis: words joined by single spaces, without filler
// words ("<sil>", "[NOISE]", "+breath+") or alternate-pronunciation markers ("the(2)").
std::string wordsOf(const char* hypothesis);

}  // namespace velmora
