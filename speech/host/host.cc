/*
 * Audio goes from the client through a request's queue to a recognizer's worker thread, which lets
 * an engine decode it and calls the task's handler with the results. The mutex in Shared guards
 * the queues and the ended, cancelled and stopping flags, and changes a worker may wait for go
 * through Shared::update, which wakes it. Worker::run wraps each task in a TaskFeed, where the
 * engine awaits spans one by one, or looks at the queue, takes spans and marks them heard.
 * Handlers run without the mutex, so they may append, cancel or drop the recognizer.
 */
#include "speech/host/host.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "base/text.h"

namespace velmora::host {

class Request;
// While a windowed engine reports, the position its handler reads: worker thread only.
thread_local const Request* reporting = nullptr;
thread_local double reportingAt = 0;

// A span counts in pendingMicros_ from its append until it is heard or given back, and in
// decodingMicros_ too from taken to heard. A second of audio being decoded thus still shows as one
// second pending.
class Request final : public AudioBufferRecognitionRequest {
 public:
  explicit Request(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void setShouldReportPartialResults(bool report) override { partial_ = report; }
  void setRequiresOnDeviceRecognition(bool required) override { onDevice_ = required; }
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override {
    std::vector<AudioSpan> spans = spansOf(std::move(buffer), kSliceSeconds);
    Clock::time_point now = Clock::now();
    shared_->update([&] {
      if (ended_) return;
      for (AudioSpan& span : spans) {
        pendingMicros_ += span.microseconds;
        pending_.push_back({std::move(span), now});
      }
    });
  }
  // Ends the request and empties its queue under one lock, so no span is both returned and
  // decoded. Spans already taken stay with the worker, and stay pending until heard.
  std::vector<std::shared_ptr<const AudioPCMBuffer>> takeUnheard() override {
    std::vector<AudioSpan> taken;
    shared_->update([&] {
      ended_ = true;
      for (Pending& p : pending_) {
        pendingMicros_ -= p.span.microseconds;
        taken.push_back(std::move(p.span));
      }
      pending_.clear();
    });
    return buffersOf(taken);
  }
  void endAudio() override {
    shared_->update([&] { ended_ = true; });
  }
  double pendingSeconds() const override { return pendingMicros_.load() / 1e6; }
  double heardSeconds() const override {
    // Inside a handler called by reportThrough this gives the reported position; another thread,
    // or another request, gets the total of the spans heard.
    return reporting == this ? reportingAt : heardSeconds_.load();
  }
  bool isDecoding() const override { return decodingMicros_.load() > 0; }
  // On the worker thread, under shared_->mutex: spans taken to be decoded.
  void taken(int64_t microseconds) { decodingMicros_ += microseconds; }
  // On the worker thread, once a span has been decoded and its results reported.
  void heard(const AudioSpan& span) {
    heardSeconds_.fetch_add(span.seconds());  // exact for any span, unlike whole microseconds
    pendingMicros_ -= span.microseconds;
    decodingMicros_ -= span.microseconds;
  }

  bool partial_ = false;
  bool onDevice_ = false;
  // Guarded by shared_->mutex.
  struct Pending {
    AudioSpan span;
    Clock::time_point appended;
  };
  std::deque<Pending> pending_;
  bool ended_ = false;

 private:
  std::shared_ptr<Shared> shared_;
  // Atomic so that the getters need no lock, and whole microseconds so that equal amounts added
  // and subtracted come back to exactly zero, which isDecoding relies on.
  std::atomic<int64_t> pendingMicros_ = 0;
  std::atomic<int64_t> decodingMicros_ = 0;
  std::atomic<double> heardSeconds_ = 0;
};

class Task final : public RecognitionTask {
 public:
  Task(std::shared_ptr<Shared> shared, std::shared_ptr<Request> request, ResultHandler handler)
      : shared_(std::move(shared)), request_(std::move(request)), handler_(std::move(handler)) {}
  void cancel() override {
    shared_->update([&] { cancelled_ = true; });
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Request> request_;
  ResultHandler handler_;
  bool cancelled_ = false;  // guarded by shared_->mutex
  bool stopping_ = false;   // the recognizer's end; guarded by shared_->mutex
};

namespace {

// The worker thread and what it reads: owned by that thread and by the recognizer together, so
// that the recognizer may go from any thread, its own included (a task's handler may hold the
// last reference to it).
class Worker {
 public:
  Worker(std::shared_ptr<Shared> shared, std::unique_ptr<Engine> engine)
      : shared_(std::move(shared)), engine_(std::move(engine)) {}

  void add(std::shared_ptr<Task> task) {
    shared_->update([&] { tasks_.push_back(std::move(task)); });
  }

  // Marks the task being served as well as the worker, since an engine waiting inside the feed
  // looks only at its task's flag. Tasks still queued are never served.
  void stop() {
    shared_->update([&] {
      stopping_ = true;
      if (serving_) serving_->stopping_ = true;
    });
  }

  void run() {
    engine_->load();
    std::shared_ptr<Task> before;
    while (std::shared_ptr<Task> task = next()) {
      TaskFeed feed(*task, before.get());
      engine_->serve(feed);
      {
        std::lock_guard lock(shared_->mutex);
        serving_.reset();
      }
      // Kept for its cancel, not its handler: that goes now, on this thread, with all it holds
      // (the recognizer's last reference, perhaps).
      ResultHandler served = std::move(task->handler_);
      // The handler in served is destroyed at the end of this pass, with the mutex free: if that
      // destroys the recognizer, stop locks the same mutex.
      before = std::move(task);
    }
    engine_.reset();  // on this thread, as every other use of it
  }

 private:
  std::shared_ptr<Task> next() {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    // Checked before the queue is used, so tasks left in it don't delay the end. As serving_ is
    // set under the same lock, stop either finds the task there or keeps next from taking one.
    if (stopping_) return nullptr;
    serving_ = tasks_.front();
    tasks_.pop_front();
    return serving_;
  }

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Engine> engine_;
  // Guarded by shared_->mutex.
  std::deque<std::shared_ptr<Task>> tasks_;
  std::shared_ptr<Task> serving_;
  bool stopping_ = false;
};

class Recognizer final : public SpeechRecognizer {
 public:
  // Members are initialised in the order declared, so thread_ must stay last: it runs the worker
  // at once. shared_ is copied before worker_ moves the parameter away.
  Recognizer(std::shared_ptr<Shared> shared, std::unique_ptr<Engine> engine)
      : shared_(shared),
        worker_(std::make_shared<Worker>(std::move(shared), std::move(engine))),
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

}  // namespace

TaskFeed::Next TaskFeed::await(AudioSpan& span) {
  std::unique_lock lock(task_.shared_->mutex);
  Request& request = *task_.request_;
  task_.shared_->changed.wait(lock, [&] {
    return task_.stopping_ || task_.cancelled_ || request.ended_ || !request.pending_.empty();
  });
  // Cancellation goes first, which leaves queued audio for takeUnheard. kEnd needs an empty queue,
  // so audio appended before endAudio is still served.
  if (task_.stopping_ || task_.cancelled_) return Next::kCancel;
  if (request.pending_.empty()) return Next::kEnd;
  span = std::move(request.pending_.front().span);
  request.pending_.pop_front();
  request.taken(span.microseconds);
  return Next::kAudio;
}

std::optional<TaskFeed::Queued> TaskFeed::nextQueued() const {
  std::lock_guard lock(task_.shared_->mutex);
  const auto& pending = task_.request_->pending_;
  if (pending.empty()) return std::nullopt;
  return Queued{pending.front().appended, pending.front().span.microseconds};
}

// To be read before checking the queue and then passed to waitForChange: a change in between makes
// the counts differ, and the wait returns at once.
uint64_t TaskFeed::changes() const {
  std::lock_guard lock(task_.shared_->mutex);
  return task_.shared_->changes;
}

void TaskFeed::waitForChange(uint64_t since, Clock::time_point deadline) const {
  std::unique_lock lock(task_.shared_->mutex);
  auto changed = [&] { return task_.shared_->changes != since; };
  if (deadline == Clock::time_point::max()) return task_.shared_->changed.wait(lock, changed);
  task_.shared_->changed.wait_until(lock, deadline, changed);
}

TaskFeed::Next TaskFeed::look(std::vector<AudioSpan>& fresh, double atLeast,
                              Clock::duration stall) {
  // The stall counts from the look too: after a decode longer than stall, the caller gets
  // that long to answer what the decode reported before the audio counts as all it gives.
  Clock::time_point since = Clock::now();
  std::unique_lock lock(task_.shared_->mutex);
  Request& request = *task_.request_;
  const auto& pending = request.pending_;
  // Audio appended at 0 ms, a look begun at 300 ms and a stall of 100 ms give a deadline of 400
  // ms, not 100. The queue must not be empty here.
  auto deadline = [&] { return std::max(since, pending.back().appended) + stall; };
  auto next = [&]() -> std::optional<Next> {
    if (task_.stopping_ || task_.cancelled_) return Next::kCancel;
    // After the end, atLeast no longer matters: spans not yet shown come back as kAudio however
    // short, and the look after that gives kEnd.
    if (request.ended_) return pending.size() == shown_ ? Next::kEnd : Next::kAudio;
    if (request.pendingSeconds() >= atLeast - 1e-9) return Next::kAudio;
    if (!pending.empty() && Clock::now() >= deadline()) return Next::kTimeout;
    return std::nullopt;
  };
  std::optional<Next> ready;
  while (!(ready = next())) {
    // With nothing queued there is no last append to count from, so this wait has no deadline.
    if (pending.empty()) {
      task_.shared_->changed.wait(lock);
    } else {
      task_.shared_->changed.wait_until(lock, deadline());
    }
  }
  Next found = *ready;
  if (found == Next::kCancel) return found;
  // Copied, not moved: the spans stay queued until take, and shown_ keeps a later look from giving
  // them twice.
  for (size_t i = shown_; i < pending.size(); ++i) fresh.push_back(pending[i].span);
  shown_ = pending.size();
  return found;
}

bool TaskFeed::take(size_t count) {
  std::lock_guard lock(task_.shared_->mutex);
  // The check and the removal share one lock, so a cancel comes either before, and nothing is
  // taken, or after the spans already count as decoding.
  if (task_.stopping_ || task_.cancelled_) return false;
  auto& pending = task_.request_->pending_;
  count = std::min({count, shown_, pending.size()});
  for (size_t i = 0; i < count; ++i) task_.request_->taken(pending[i].span.microseconds);
  pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(count));
  shown_ -= count;
  return true;
}

void TaskFeed::reportThrough(const RecognitionResult& result, double seconds) {
  // With 0.5 s heard, a seconds of 0.3 gives 0.8, and one of -0.2 gives 0.5.
  reportingAt = task_.request_->heardSeconds() + std::max(seconds, 0.0);
  reporting = task_.request_.get();
  task_.handler_(result, std::nullopt);
  // Left set, it would make heardSeconds on this thread go on giving this position after more
  // spans are heard.
  reporting = nullptr;
}

void TaskFeed::heard(const AudioSpan& span) { task_.request_->heard(span); }

bool TaskFeed::followsACancel() const {
  std::lock_guard lock(task_.shared_->mutex);
  return before_ && before_->cancelled_;
}

bool TaskFeed::reportsPartials() const { return task_.request_->partial_; }

bool TaskFeed::cancelled() const {
  std::lock_guard lock(task_.shared_->mutex);
  return task_.cancelled_ || task_.stopping_;
}

void TaskFeed::report(const std::optional<RecognitionResult>& result,
                      const std::optional<RecognitionError>& error) {
  task_.handler_(result, error);
}

std::shared_ptr<SpeechRecognizer> newRecognizer(std::shared_ptr<Shared> shared,
                                                std::unique_ptr<Engine> engine) {
  return std::make_shared<Recognizer>(std::move(shared), std::move(engine));
}

std::shared_ptr<AudioBufferRecognitionRequest> newRequest(std::shared_ptr<Shared> shared) {
  return std::make_shared<Request>(std::move(shared));
}

namespace {

class EngineService final : public SpeechService {
 public:
  explicit EngineService(EngineFor engineFor)
      : engineFor_(std::move(engineFor)), shared_(std::make_shared<Shared>()) {}

  std::shared_ptr<SpeechRecognizer> recognizerForLocale(const std::string& identifier) override {
    std::unique_ptr<Engine> engine = engineFor_(identifier);
    if (!engine) return nullptr;
    return newRecognizer(shared_, std::move(engine));
  }

  std::shared_ptr<SpeechRecognizer> defaultRecognizer() override {
    return recognizerForLocale(currentLocaleIdentifier());
  }

  // There is no speech permission on Linux.
  void requestAuthorization(std::function<void(long status)> done) override {
    grantAuthorization(std::move(done));
  }

  std::shared_ptr<AudioBufferRecognitionRequest> newRequest() override {
    // The qualifier is needed, as this member hides the free function of the same name.
    return host::newRequest(shared_);
  }

 private:
  const EngineFor engineFor_;
  // Common to the recognizers and requests made here: an update to one request wakes the other
  // recognizers' idle workers too, and they check their conditions and sleep again.
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<SpeechService> newEngineService(EngineFor engineFor) {
  return std::make_unique<EngineService>(std::move(engineFor));
}

void grantAuthorization(std::function<void(long status)> done) {
  // The thread is detached, so done may run after the caller has returned, and what it refers to
  // must live that long.
  std::thread([done = std::move(done)] { done(kAuthorized); }).detach();
}

}  // namespace velmora::host
