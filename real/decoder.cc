#include "real/decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <sstream>

namespace velmora {

void silenceEngineLog() { err_set_logfp(nullptr); }

ps_decoder_t* newDecoder(const Model& model) {
  silenceEngineLog();
  // At the default speech threshold (2.0) a short loud sound counts as speech and skews what
  // the engine has learnt of the background for seconds, so the next command is lost; at 3.0
  // such sounds pass as noise, and speech 20 to 34 dB quieter comes out as before. Without
  // the flat second pass the engine needs a quarter less CPU, so it keeps up on a busy
  // machine, and ending an utterance costs little; the LibriVox WER drops from 0.37 to 0.34.
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                  model.languageModel.c_str(), "-dict", model.dictionary.c_str(), "-vad_threshold",
                  "3.0", "-fwdflat", "no", "-logfn", "/dev/null", nullptr);
  if (!config) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);
  return decoder;
}

std::string wordsOf(const char* hypothesis) {
  std::istringstream in(hypothesis ? hypothesis : "");
  std::string word, text;
  while (in >> word) {
    if (word[0] == '<' || word[0] == '[' || word[0] == '+') continue;
    if (size_t mark = word.find('('); mark != std::string::npos && mark > 0) word.resize(mark);
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace velmora
