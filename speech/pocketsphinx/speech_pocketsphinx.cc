// The speech service on PocketSphinx: each recognizer's engine is one decoder on the host's
// worker thread. The model loads on that thread as soon as the recognizer exists; requests
// queue their audio meanwhile. Transcripts come in written form.
#include "speech/pocketsphinx/speech_pocketsphinx.h"

#include <pocketsphinx.h>

#include <future>

#include "base/event.h"
#include "base/text.h"
#include "speech/frontend/convert.h"
#include "speech/host/host.h"
#include "speech/pocketsphinx/decoder.h"
#include "text/formatter.h"

namespace velmora {

namespace {

// The engine's utterance ends at the first silence it detects, or after this much audio, so
// that its memory and the cost of ending an utterance stay bounded.
constexpr size_t kSegmentCap = 30 * 16000;
// Decoding goes in slices of 20 ms; requests hand the worker their audio in spans as long, one
// at a time, with a look at cancellation between them.
constexpr size_t kSlice = 320;

// Decodes one task's audio; lives on the worker thread for the length of the task. carry is
// the engine's: less than a slice, which a cancelled task leaves to the next.
class Session {
 public:
  Session(ps_decoder_t* decoder, const TranscriptFormatter& formatter, host::TaskFeed& task,
          std::vector<int16_t>& carry)
      : decoder_(decoder), formatter_(formatter), task_(task), carry_(carry) {
    ps_start_utt(decoder_);
  }

  // Decodes samples in whole slices, whatever the buffer sizes, so that the engine sees the
  // same calls for the same audio; a partial slice waits for more, or for the end.
  void decode(const std::vector<int16_t>& samples, bool last = false) {
    carry_.insert(carry_.end(), samples.begin(), samples.end());
    size_t at = 0;
    while (carry_.size() - at >= kSlice || (last && at < carry_.size())) {
      size_t n = std::min(kSlice, carry_.size() - at);
      ps_process_raw(decoder_, carry_.data() + at, n, FALSE, FALSE);
      followMean(decoder_);
      segmentAt(n);
      reportPartial();  // after every slice: the engine's search depends on when it is asked
      at += n;
    }
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<ptrdiff_t>(at));
  }

  // The text so far, reported as a partial result when it changed.
  void reportPartial() {
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    if (!task_.reportsPartials() || sameHypothesis(hypothesis)) return;
    std::string text = formatter_.format(transcript(hypothesis));
    if (text == reported_) return;
    reported_ = text;
    task_.report(RecognitionResult{{text}, false}, std::nullopt);
  }

  // Ends the engine's utterance; the final result, or an error when nothing was recognised.
  void finish() {
    ps_end_utt(decoder_);
    std::string text = formatter_.format(transcript(ps_get_hyp(decoder_, nullptr)));
    if (task_.cancelled()) return;
    if (text.empty()) {
      task_.report(std::nullopt, RecognitionError{});
    } else {
      task_.report(RecognitionResult{{text}, true}, std::nullopt);
    }
  }

  // Ends the engine's utterance without a result.
  void drop() { ps_end_utt(decoder_); }

 private:
  // Most slices leave the engine's hypothesis as it was: compare before making text of it.
  bool sameHypothesis(const char* hypothesis) {
    std::string_view now = hypothesis ? hypothesis : "";
    if (hypothesis_ && now == *hypothesis_) return true;
    hypothesis_ = std::string(now);
    return false;
  }

  void segmentAt(size_t samples) {
    inUtterance_ += samples;
    bool speech = ps_get_in_speech(decoder_);
    if ((wasSpeech_ && !speech) || inUtterance_ >= kSegmentCap) {
      ps_end_utt(decoder_);
      done_ = transcript(ps_get_hyp(decoder_, nullptr));
      hypothesis_.reset();  // the ended utterance's text may have changed
      ps_start_utt(decoder_);
      inUtterance_ = 0;
      speech = false;
    }
    wasSpeech_ = speech;
  }

  std::string transcript(const char* hypothesis) const {
    std::string words = wordsOf(hypothesis);
    if (done_.empty()) return words;
    return words.empty() ? done_ : done_ + " " + words;
  }

  ps_decoder_t* decoder_;
  const TranscriptFormatter& formatter_;
  host::TaskFeed& task_;
  std::vector<int16_t>& carry_;
  std::string done_;                       // words of the ended engine utterances
  std::optional<std::string> hypothesis_;  // the engine's last, as it gave it
  std::string reported_;
  size_t inUtterance_ = 0;
  bool wasSpeech_ = false;
};

// A recognizer's decoder, with the speaker's level and the room's noise learnt across its tasks.
// Its tasks are one stream: the audio that the front end and the slicing still hold when a task
// is cancelled (a frame or two, up to 0.2 s of a loud sound) opens the next task, so that a cut
// loses none of it.
class PocketSphinxEngine final : public host::Engine {
 public:
  PocketSphinxEngine(PocketSphinxModel model, DecoderOptions options)
      : model_(std::move(model)), options_(std::move(options)) {}
  ~PocketSphinxEngine() override {
    if (decoder_) ps_free(decoder_);
  }

  // A model the engine cannot load (a language model it cannot read, a dictionary with phones
  // the acoustic model lacks) is no recognizer: its line and status, not silence.
  void load() override {
    // The formatter's tables build beside the model's load, which takes longer.
    auto made = std::async(std::launch::async, [tag = model_.tag] { return newFormatter(tag); });
    decoder_ = newDecoder(model_, options_);
    if (!decoder_) fail(Failure::kNoRecognizer);
    weighMeanPrior(decoder_);
    formatter_ = made.get();
  }

  void serve(host::TaskFeed& task) override {
    Session session(decoder_, *formatter_, task, carry_);
    AudioSpan span;
    std::vector<int16_t> samples;
    for (;;) {
      samples.clear();
      host::TaskFeed::Next next = task.await(span);
      if (next == host::TaskFeed::Next::kCancel) return session.drop();
      if (next == host::TaskFeed::Next::kEnd) {
        convert_.drain(samples);
        session.decode(samples, true);
        return session.finish();
      }
      convert_.push(*span.buffer, span.from, span.frames, samples);
      session.decode(samples);
      task.heard(span);
    }
  }

 private:
  const PocketSphinxModel model_;
  const DecoderOptions options_;
  ps_decoder_t* decoder_ = nullptr;
  std::unique_ptr<TranscriptFormatter> formatter_;
  LevelControl level_;
  NoiseSuppressor noise_;
  EngineSamples convert_{&level_, &noise_};
  std::vector<int16_t> carry_;
};

}  // namespace

std::unique_ptr<host::Engine> newPocketSphinxEngine(PocketSphinxModel model,
                                                    DecoderOptions options) {
  silenceEngineLog();
  return std::make_unique<PocketSphinxEngine>(std::move(model), std::move(options));
}

std::unique_ptr<SpeechService> newPocketSphinxSpeechService(std::filesystem::path modelRoot,
                                                            DecoderOptions options) {
  return host::newEngineService(
      [root = std::move(modelRoot), options = std::move(options)](const std::string& identifier) {
        std::optional<PocketSphinxModel> model = pocketSphinxModelFor(identifier, root);
        return model ? newPocketSphinxEngine(*model, options) : nullptr;
      });
}

}  // namespace velmora
