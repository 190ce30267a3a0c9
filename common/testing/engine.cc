/*
 * Runs PocketSphinx directly over a whole recording as one utterance, bypassing the speech
 * service, and returns the cleaned transcript.
 */
#include "common/testing/engine.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>

#include "common/model_lookup.h"
#include "common/speech_pocketsphinx.h"

namespace velmora::testing {

std::string engineAlone(const std::vector<int16_t>& samples) {
  err_set_logfp(nullptr);
  Model model = *findModel(listModels(kModelRoot), "en-US");
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                 model.languageModel.c_str(), "-dict", model.dictionary.c_str(),
                                 "-logfn", "/dev/null", nullptr);
  ps_decoder_t* ps = ps_init(config);
  ps_start_utt(ps);
  // The last block takes what is left: 700 samples go in as 320, 320 and 60.
  for (size_t at = 0; at < samples.size(); at += 320) {
    ps_process_raw(ps, samples.data() + at, std::min<size_t>(320, samples.size() - at), FALSE,
                   FALSE);
    ps_get_hyp(ps, nullptr);
  }
  ps_end_utt(ps);
  // The decoder owns the hypothesis text, so it is turned into a string before ps_free.
  std::string text = wordsOf(ps_get_hyp(ps, nullptr));
  ps_free(ps);
  cmd_ln_free_r(config);
  return text;
}

}  // namespace velmora::testing
