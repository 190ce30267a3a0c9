/*
 * Times PocketSphinx with nothing around it, as the baseline for other costs. The constructor
 * loads the en-US model once. Each decode runs one whole utterance on that decoder and returns the
 * processor time used, so loading is never counted.
 */
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <thread>

#include "bench/bench.h"
#include "common/model_lookup.h"

namespace velmora::bench {

DirectEngine::DirectEngine() {
  err_set_logfp(nullptr);
  Model model = *findModel(listModels(kModelRoot), "en-US");
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                 model.languageModel.c_str(), "-dict", model.dictionary.c_str(),
                                 "-logfn", "/dev/null", nullptr);
  decoder_ = ps_init(config);
  // The decoder holds its own reference to the configuration, so this drops only ours.
  cmd_ln_free_r(config);
}

DirectEngine::~DirectEngine() { ps_free(decoder_); }

double DirectEngine::decode(const std::vector<int16_t>& samples, bool realTime) {
  double start = processCpu();
  auto next = std::chrono::steady_clock::now();
  ps_start_utt(decoder_);
  for (size_t at = 0; at < samples.size(); at += 320) {
    if (realTime) {
      // Advancing a fixed schedule keeps the pace at 20 ms a slice even when decoding a slice
      // takes part of that time.
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    ps_process_raw(decoder_, samples.data() + at, std::min<size_t>(320, samples.size() - at), FALSE,
                   FALSE);
    ps_get_hyp(decoder_, nullptr);
  }
  ps_end_utt(decoder_);
  ps_get_hyp(decoder_, nullptr);
  return processCpu() - start;
}

}  // namespace velmora::bench
