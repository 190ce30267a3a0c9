#include "speech/pocketsphinx/decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "speech/pocketsphinx/vocabulary.h"

namespace velmora {

void silenceEngineLog() { err_set_logfp(nullptr); }

const DecoderOptions& serviceOptions() {
  // At the default speech threshold (2.0) a short loud sound counts as speech and skews what
  // the engine has learnt of the background for seconds, so the next command is lost; at 3.0
  // such sounds pass as noise, and speech 20 to 34 dB quieter comes out as before. Without
  // the flat second pass the engine needs a quarter less CPU, so it keeps up on a busy
  // machine, and ending an utterance costs little; the LibriVox WER drops from 0.37 to 0.34.
  // Unbounded, the search grows with the noise: under pink noise 10 dB below the speech it
  // followed 19,000 channels a frame (3,400 to 6,300 in clean speech), fell behind real time and
  // gave the last word of an utterance up to 1.6 s after it was said. At most 8,000 HMMs and 20
  // word ends a frame bound it (5,000 cost words under a -40 dBFS floor), and 6 densities a
  // codebook instead of 4 score the sounds more finely. There velmora-hear needs 0.72 of the
  // CPU and the last word comes within 0.9 s; on the LibriVox stream the WER drops from 0.31
  // to 0.25 at 0.75 of the CPU; on the conditions benchmark the WER is lower in 18 of 24
  // conditions (clean 0.388 to 0.375) and higher in the reverberant room (0.548 to 0.559).
  static const DecoderOptions options = {{"-vad_threshold", "3.0"},
                                         {"-fwdflat", "no"},
                                         {"-maxhmmpf", "8000"},
                                         {"-maxwpf", "20"},
                                         {"-topn", "6"}};
  return options;
}

namespace {

// The engine hears an utterance with the cepstral mean it learnt from the utterances before,
// and a new decoder with the model's (its training recordings'). So a recognizer's first
// utterance from a louder speaker or under a noise floor was garbled ("go forward 10 meters"
// at +10 dB: "... meters stuff"; at +20 dB, clipped: "go forward and major stuff"; under a
// -55 dBFS white floor: "... stuff"), while the same audio came out right once the decoder had
// heard one utterance. The mean now follows the audio from the first frames on: it starts from
// the model's with the weight of kMeanPriorFrames frames of speech and is revised after every
// piece of audio. With 50, 100 and 200 frames each of those came out exact, with 300 and 500
// not; on the conditions benchmark 100 did better than 200 in 14 of 22 conditions.
constexpr int kMeanPriorFrames = 100;

}  // namespace

void weighMeanPrior(ps_decoder_t* decoder) {
  cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
  for (int i = 0; i < cmn->veclen; ++i) cmn->sum[i] = cmn->cmn_mean[i] * kMeanPriorFrames;
  cmn->nframe = kMeanPriorFrames;
}

void followMean(ps_decoder_t* decoder) {
  cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
  if (cmn->nframe <= 0) return;
  for (int i = 0; i < cmn->veclen; ++i) cmn->cmn_mean[i] = cmn->sum[i] / cmn->nframe;
}

namespace {

// Text the engine reads as a file, from memory: it takes only paths.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text) : fd_(memfd_create("velmora", MFD_CLOEXEC)) {
    if (fd_ >= 0 && write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      close(fd_);
      fd_ = -1;
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// A positive count of words, or 0.
size_t wordCount(const std::string& text) {
  size_t n = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, n);
  return error == std::errc() && stop == end ? n : 0;
}

ps_decoder_t* initDecoder(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  cmd_ln_t* config =
      cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(argv.size()), argv.data(), TRUE);
  if (!config) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);
  return decoder;
}

// The lines of model's dictionary for the n words its language model finds likeliest on their
// own; empty when either cannot be read. The model is read here on its own: the engine's copy
// knows only the words of the dictionary it was given, and giving it another one later leaks.
std::string likeliestWordsOf(const PocketSphinxModel& model, size_t n) {
  logmath_t* logmath = logmath_init(1.0001, 0, 0);
  ngram_model_t* lm = ngram_model_read(nullptr, model.languageModel.c_str(), NGRAM_AUTO, logmath);
  std::ifstream dictionary(model.dictionary);
  std::string words;
  if (lm && dictionary) {
    words = likeliestWords(dictionary, n, [lm](std::string_view word) -> std::optional<int> {
      std::string w(word);
      if (ngram_wid(lm, w.c_str()) == ngram_unknown_wid(lm)) return std::nullopt;
      return ngram_score(lm, w.c_str(), static_cast<const char*>(nullptr));
    });
  }
  if (lm) ngram_model_free(lm);
  logmath_free(logmath);
  return words;
}

}  // namespace

ps_decoder_t* newDecoder(const PocketSphinxModel& model, const DecoderOptions& options) {
  // The engine's log is one global FILE that a "-logfn" option reopens and closes under any
  // other decoder being made: that is left out, and decoders are made one at a time.
  static std::mutex making;
  std::lock_guard lock(making);
  silenceEngineLog();
  std::vector<std::string> args = {"-hmm", model.acoustic.string(), "-lm",
                                   model.languageModel.string()};
  size_t vocabulary = 0;
  for (const auto& [flag, value] : options) {
    if (flag != kVocabulary) {
      args.insert(args.end(), {flag, value});
    } else if (vocabulary = wordCount(value); vocabulary == 0) {
      return nullptr;
    }
  }
  // The engine reads its dictionary while it is made (and again only on ps_reinit, which the
  // service never calls), so the memory file may go once it is.
  std::optional<MemoryFile> words;
  if (vocabulary > 0) {
    std::string lines = likeliestWordsOf(model, vocabulary);
    if (lines.empty() || !words.emplace(lines).ok()) return nullptr;
  }
  args.insert(args.end(), {"-dict", words ? words->path() : model.dictionary.string()});
  return initDecoder(std::move(args));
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
