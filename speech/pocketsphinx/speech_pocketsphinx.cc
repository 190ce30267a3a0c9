// The speech service on PocketSphinx. Each recognizer owns one decoder and one worker thread,
// the only thread that touches the decoder. The model loads on that thread as soon as the
// recognizer exists; requests queue their audio meanwhile. Transcripts come in written form.
#include "speech/pocketsphinx/speech_pocketsphinx.h"

#include <pocketsphinx.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "speech/frontend/convert.h"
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

// One lock for a service's requests and its recognizers' task queues.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
};

class Request final : public AudioBufferRecognitionRequest {
 public:
  explicit Request(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void setShouldReportPartialResults(bool report) override { partial_ = report; }
  void setRequiresOnDeviceRecognition(bool required) override { onDevice_ = required; }
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override {
    std::vector<AudioSpan> spans = spansOf(std::move(buffer), kSliceSeconds);
    {
      std::lock_guard lock(shared_->mutex);
      if (ended_) return;
      for (AudioSpan& span : spans) {
        pendingMicros_ += span.microseconds;
        pending_.push_back(std::move(span));
      }
    }
    shared_->changed.notify_all();
  }
  std::vector<std::shared_ptr<const AudioPCMBuffer>> takeUnheard() override {
    std::deque<AudioSpan> taken;
    {
      std::lock_guard lock(shared_->mutex);
      ended_ = true;
      taken.swap(pending_);
      for (const AudioSpan& span : taken) pendingMicros_ -= span.microseconds;
    }
    shared_->changed.notify_all();
    return buffersOf(taken);
  }
  void endAudio() override {
    {
      std::lock_guard lock(shared_->mutex);
      ended_ = true;
    }
    shared_->changed.notify_all();
  }
  double pendingSeconds() const override { return pendingMicros_.load() / 1e6; }
  double heardSeconds() const override { return heardSeconds_.load(); }
  // On the worker thread, once a span has been decoded and its results reported.
  void heard(const AudioSpan& span) {
    heardSeconds_.fetch_add(span.seconds());  // exact for any span, unlike whole microseconds
    pendingMicros_ -= span.microseconds;
  }

  bool partial_ = false;
  bool onDevice_ = false;
  // Guarded by shared_->mutex.
  std::deque<AudioSpan> pending_;
  bool ended_ = false;

 private:
  std::shared_ptr<Shared> shared_;
  std::atomic<int64_t> pendingMicros_ = 0;
  std::atomic<double> heardSeconds_ = 0;
};

class Task final : public RecognitionTask {
 public:
  Task(std::shared_ptr<Shared> shared, std::shared_ptr<Request> request, ResultHandler handler)
      : shared_(std::move(shared)), request_(std::move(request)), handler_(std::move(handler)) {}
  void cancel() override {
    {
      std::lock_guard lock(shared_->mutex);
      cancelled_ = true;
    }
    shared_->changed.notify_all();
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Request> request_;
  ResultHandler handler_;
  bool cancelled_ = false;  // guarded by shared_->mutex
};

// Decodes one task's audio; lives on the worker thread for the length of the task.
class Session {
 public:
  Session(ps_decoder_t* decoder, const TranscriptFormatter& formatter, Task& task)
      : decoder_(decoder), formatter_(formatter), task_(task) {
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
    carry_.erase(carry_.begin(), carry_.begin() + at);
  }

  // The text so far, reported as a partial result when it changed.
  void reportPartial() {
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    if (!task_.request_->partial_ || sameHypothesis(hypothesis)) return;
    std::string text = formatter_.format(transcript(hypothesis));
    if (text == reported_) return;
    reported_ = text;
    task_.handler_(RecognitionResult{{text}, false}, std::nullopt);
  }

  // Ends the engine's utterance; the final result, or an error when nothing was recognised.
  void finish() {
    ps_end_utt(decoder_);
    std::string text = formatter_.format(transcript(ps_get_hyp(decoder_, nullptr)));
    if (cancelled()) return;
    if (text.empty()) {
      task_.handler_(std::nullopt, RecognitionError{});
    } else {
      task_.handler_(RecognitionResult{{text}, true}, std::nullopt);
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

  bool cancelled() {
    std::lock_guard lock(task_.shared_->mutex);
    return task_.cancelled_;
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
  Task& task_;
  std::vector<int16_t> carry_;             // less than a slice
  std::string done_;                       // words of the ended engine utterances
  std::optional<std::string> hypothesis_;  // the engine's last, as it gave it
  std::string reported_;
  size_t inUtterance_ = 0;
  bool wasSpeech_ = false;
};

// The worker thread and what it reads: owned by that thread and by the recognizer together, so
// that the recognizer may go from any thread, its own included (a task's handler may hold the
// last reference to it).
class Worker {
 public:
  Worker(std::shared_ptr<Shared> shared, PocketSphinxModel model, DecoderOptions options)
      : shared_(std::move(shared)), model_(std::move(model)), options_(std::move(options)) {}

  void add(std::shared_ptr<Task> task) {
    {
      std::lock_guard lock(shared_->mutex);
      tasks_.push_back(std::move(task));
    }
    shared_->changed.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(shared_->mutex);
      stopping_ = true;
    }
    shared_->changed.notify_all();
  }

  void run() {
    // The formatter's tables build beside the model's load, which takes longer.
    auto made = std::async(std::launch::async, [tag = model_.tag] { return newFormatter(tag); });
    ps_decoder_t* decoder = newDecoder(model_, options_);
    if (decoder) weighMeanPrior(decoder);
    std::unique_ptr<TranscriptFormatter> formatter = made.get();
    while (std::shared_ptr<Task> task = next()) {
      if (decoder) {
        serve(decoder, *formatter, *task);
      } else {
        failWithoutDecoder(*task);
      }
    }
    if (decoder) ps_free(decoder);
  }

 private:
  std::shared_ptr<Task> next() {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (stopping_) return nullptr;
    std::shared_ptr<Task> task = tasks_.front();
    tasks_.pop_front();
    return task;
  }

  // Waits for audio, the end of the audio or cancellation. Takes the next span: once taken, it
  // is decoded whatever comes.
  enum class Next { kAudio, kEnd, kCancel };
  Next await(Task& task, AudioSpan& span) {
    std::unique_lock lock(shared_->mutex);
    Request& request = *task.request_;
    shared_->changed.wait(lock, [&] {
      return stopping_ || task.cancelled_ || request.ended_ || !request.pending_.empty();
    });
    if (stopping_ || task.cancelled_) return Next::kCancel;
    if (request.pending_.empty()) return Next::kEnd;
    span = std::move(request.pending_.front());
    request.pending_.pop_front();
    return Next::kAudio;
  }

  void serve(ps_decoder_t* decoder, const TranscriptFormatter& formatter, Task& task) {
    Session session(decoder, formatter, task);
    EngineSamples convert(&level_, &noise_);
    AudioSpan span;
    std::vector<int16_t> samples;
    for (;;) {
      samples.clear();
      Next next = await(task, span);
      if (next == Next::kCancel) return session.drop();
      if (next == Next::kEnd) {
        convert.drain(samples);
        session.decode(samples, true);
        return session.finish();
      }
      convert.push(*span.buffer, span.from, span.frames, samples);
      session.decode(samples);
      task.request_->heard(span);
    }
  }

  void failWithoutDecoder(Task& task) {
    AudioSpan span;
    Next next;
    while ((next = await(task, span)) == Next::kAudio) task.request_->heard(span);
    if (next == Next::kEnd) task.handler_(std::nullopt, RecognitionError{});
  }

  std::shared_ptr<Shared> shared_;
  const PocketSphinxModel model_;
  const DecoderOptions options_;
  LevelControl level_;     // the speaker's level, learnt across this recognizer's tasks
  NoiseSuppressor noise_;  // and the room's noise
  std::deque<std::shared_ptr<Task>> tasks_;  // guarded by shared_->mutex
  bool stopping_ = false;                    // guarded by shared_->mutex
};

class Recognizer final : public SpeechRecognizer {
 public:
  Recognizer(std::shared_ptr<Shared> shared, PocketSphinxModel model, DecoderOptions options)
      : shared_(shared),
        worker_(std::make_shared<Worker>(std::move(shared), std::move(model), std::move(options))),
        thread_([worker = worker_] { worker->run(); }) {}

  ~Recognizer() override {
    worker_->stop();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // on its own thread: the worker ends once this returns
    } else {
      thread_.join();
    }
  }

  bool supportsOnDeviceRecognition() const override { return true; }

  std::shared_ptr<RecognitionTask> recognitionTask(
      std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) override {
    auto task = std::make_shared<Task>(shared_, ownRequest<Request>(std::move(request)),
                                       std::move(handler));
    worker_->add(task);
    return task;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
};

class PocketSphinxSpeechService final : public SpeechService {
 public:
  PocketSphinxSpeechService(std::filesystem::path root, DecoderOptions options)
      : root_(std::move(root)), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    silenceEngineLog();
  }

  std::shared_ptr<SpeechRecognizer> recognizerForLocale(const std::string& identifier) override {
    std::optional<PocketSphinxModel> model = pocketSphinxModelFor(identifier, root_);
    if (!model) return nullptr;
    return std::make_shared<Recognizer>(shared_, *model, options_);
  }

  std::shared_ptr<SpeechRecognizer> defaultRecognizer() override {
    return recognizerForLocale(currentLocaleIdentifier());
  }

  // There is no speech permission on Linux: always granted, on a thread of its own.
  void requestAuthorization(std::function<void(long status)> done) override {
    std::thread([done = std::move(done)] { done(kAuthorized); }).detach();
  }

  std::shared_ptr<AudioBufferRecognitionRequest> newRequest() override {
    return std::make_shared<Request>(shared_);
  }

 private:
  const std::filesystem::path root_;
  const DecoderOptions options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<SpeechService> newPocketSphinxSpeechService(std::filesystem::path modelRoot,
                                                            DecoderOptions options) {
  return std::make_unique<PocketSphinxSpeechService>(std::move(modelRoot), std::move(options));
}

}  // namespace velmora
