#include "testing/engine.h"

#include <pocketsphinx.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "real/decoder.h"
#include "real/model_lookup.h"
#include "testing/timing.h"

namespace velmora::testing {

DirectEngine::DirectEngine() : decoder_(newDecoder(*findModel(listModels(kModelRoot), "en-US"))) {}

DirectEngine::~DirectEngine() { ps_free(decoder_); }

double DirectEngine::decode(const std::vector<int16_t>& samples, bool realTime) {
  double start = processCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  ps_start_utt(decoder_);
  for (size_t at = 0; at < samples.size(); at += 320) {
    if (realTime) {
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    ps_process_raw(decoder_, samples.data() + at, std::min<size_t>(320, samples.size() - at), FALSE,
                   FALSE);
    ps_get_hyp(decoder_, nullptr);
  }
  ps_end_utt(decoder_);
  text_ = wordsOf(ps_get_hyp(decoder_, nullptr));
  return processCpuSeconds() - start;
}

std::string engineAlone(const std::vector<int16_t>& samples) {
  DirectEngine engine;
  engine.decode(samples);
  return engine.text();
}

}  // namespace velmora::testing
