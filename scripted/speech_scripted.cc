// The scripted speech service: plays each task's steps from the scenario on a player thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "scripted/scripted.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

std::string hex(const float* samples, uint32_t frames) {
  std::string text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
  char pair[3];
  for (size_t i = 0; i < size_t{frames} * 4; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

class Player;

// How the scripted recognizer hears: each 20 ms slice no sooner than lag after its append, and
// no faster than speed times real time (0: as fast as it comes).
struct Hearing {
  std::chrono::milliseconds lag{0};
  double speed = 0;
};

class ScriptedRequest final : public AudioBufferRecognitionRequest {
 public:
  ScriptedRequest(int id, Player& player, const TraceSink& trace, bool traceSamples,
                  Hearing hearing)
      : id_(id), player_(player), trace_(trace), traceSamples_(traceSamples), hearing_(hearing) {}
  void setShouldReportPartialResults(bool report) override {
    trace_("setShouldReportPartialResults " + std::to_string(id_) + " " + std::to_string(report));
  }
  void setRequiresOnDeviceRecognition(bool required) override {
    trace_("setRequiresOnDeviceRecognition " + std::to_string(id_) + " " +
           std::to_string(required));
  }
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override;
  void endAudio() override;
  double pendingSeconds() const override {
    std::lock_guard lock(mutex_);
    return unheardMicros_ / 1e6;
  }
  double heardSeconds() const override {
    std::lock_guard lock(mutex_);
    return heardSeconds_;
  }
  std::vector<std::shared_ptr<const AudioPCMBuffer>> takeUnheard() override;

  // For the player: takes the next slice if it is due by now, as a recognizer takes a slice to
  // decode; true if it did. frames is then all taken so far; wake moves to when the next is due.
  bool take(Clock::time_point now, Clock::time_point& wake, uint64_t& frames) {
    std::lock_guard lock(mutex_);
    bool took = !unheard_.empty() && unheard_.front().at <= now;
    if (took) {
      takenFrames_ += unheard_.front().span.frames;
      takenMicros_ += unheard_.front().span.microseconds;
      takenSeconds_ += unheard_.front().span.seconds();
      unheard_.pop_front();
    }
    if (!unheard_.empty()) wake = std::min(wake, unheard_.front().at);
    frames = takenFrames_;
    return took;
  }
  // What was taken is heard, once the steps it led to have been delivered.
  void markHeard() {
    std::lock_guard lock(mutex_);
    unheardMicros_ -= takenMicros_;
    heardSeconds_ += takenSeconds_;
    takenMicros_ = 0;
    takenSeconds_ = 0;
  }

  const int id_;
  bool ended_ = false;  // guarded by the player's mutex

 private:
  struct Slice {
    AudioSpan span;
    Clock::time_point at;  // when it is heard
  };
  void hear(std::shared_ptr<const AudioPCMBuffer> buffer);

  Player& player_;
  const TraceSink& trace_;
  const bool traceSamples_;
  const Hearing hearing_;
  mutable std::mutex mutex_;
  std::deque<Slice> unheard_;  // not yet taken
  uint64_t takenFrames_ = 0;
  int64_t takenMicros_ = 0;    // taken, not yet heard
  int64_t unheardMicros_ = 0;  // of both
  double takenSeconds_ = 0;
  double heardSeconds_ = 0;
  Clock::time_point lastAt_;
  bool taken_ = false;
};

struct Task {
  int id;
  std::shared_ptr<ScriptedRequest> request;
  ResultHandler handler;
  json steps;
  size_t next = 0;
  Clock::time_point lastFired;
  bool cancelled = false;
  uint64_t heard = 0;  // frames of the request, at the player's latest look
};

class ScriptedTask final : public RecognitionTask {
 public:
  ScriptedTask(Player& player, std::shared_ptr<Task> task)
      : player_(player), task_(std::move(task)) {}
  void cancel() override;

 private:
  Player& player_;
  std::shared_ptr<Task> task_;  // the player forgets it once it can do nothing more
};

// Owns the tasks and delivers their steps on its own thread, without holding its lock.
class Player {
 public:
  explicit Player(const TraceSink& trace) : trace_(trace), thread_([this] { run(); }) {}
  ~Player() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  std::shared_ptr<Task> add(int id, std::shared_ptr<ScriptedRequest> request, ResultHandler handler,
                            json steps) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::make_shared<Task>(Task{id, std::move(request), std::move(handler),
                                                 std::move(steps), 0, Clock::now(), false}));
    changed_.notify_all();
    return tasks_.back();
  }

  void trace(const std::string& line) { trace_(line); }

  // Runs change under the player's lock and wakes the player.
  template <typename F>
  void update(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

 private:
  struct Delivery {
    int task;
    ResultHandler handler;
    json step;
  };

  bool due(const Task& task, const json& step, Clock::time_point now,
           Clock::time_point& wake) const {
    std::string after = step.value("after", "");
    if (after == "samples") return task.heard >= step.value("n", uint64_t{0});
    if (after == "endAudio") return task.request->ended_;
    if (after == "cancel") return task.cancelled;
    if (after == "delay") {
      Clock::time_point at = task.lastFired + std::chrono::milliseconds(step.value("ms", 0));
      if (at <= now) return true;
      wake = std::min(wake, at);
      return false;
    }
    return true;
  }

  // The due steps; forgets the tasks that can do nothing more (cancelled, every step played),
  // so that endless generations keep the double's memory flat.
  std::vector<Delivery> collect(Clock::time_point& wake,
                                std::vector<std::shared_ptr<ScriptedRequest>>& heard) {
    std::vector<Delivery> ready;
    Clock::time_point now = Clock::now();
    for (const std::shared_ptr<Task>& t : tasks_) {
      Task& task = *t;
      if (task.request->take(now, wake, task.heard)) heard.push_back(task.request);
      while (task.next < task.steps.size() && due(task, task.steps[task.next], now, wake)) {
        ready.push_back({task.id, task.handler, task.steps[task.next++]});
        task.lastFired = now;
      }
    }
    tasks_.remove_if([](const auto& t) { return t->cancelled && t->next == t->steps.size(); });
    return ready;
  }

  void deliver(const Delivery& d) {
    std::optional<RecognitionResult> result;
    std::optional<RecognitionError> error;
    if (d.step.contains("text")) {
      result = RecognitionResult{{d.step["text"].get<std::string>()}, d.step.value("final", false)};
    }
    if (d.step.value("error", false)) error = RecognitionError{};
    trace_("deliver " + std::to_string(d.task) + " " + d.step.dump());
    d.handler(result, error);
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      Clock::time_point wake = Clock::time_point::max();
      std::vector<std::shared_ptr<ScriptedRequest>> heard;
      std::vector<Delivery> ready = collect(wake, heard);
      if (!ready.empty() || !heard.empty()) {
        lock.unlock();
        for (const Delivery& d : ready) deliver(d);
        for (const auto& request : heard) request->markHeard();
        lock.lock();
        continue;
      }
      if (wake == Clock::time_point::max()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, wake);
      }
    }
  }

  const TraceSink& trace_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Task>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

void ScriptedRequest::appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) {
  std::string line = "append " + std::to_string(id_) + " " + std::to_string(buffer->frameLength()) +
                     " " + std::to_string(buffer->format().sampleRate) + " " +
                     std::to_string(buffer->format().channels);
  if (traceSamples_) line += " " + hex(buffer->floatChannelData()[0], buffer->frameLength());
  trace_(line);
  hear(std::move(buffer));
  player_.update([] {});
}

void ScriptedRequest::hear(std::shared_ptr<const AudioPCMBuffer> buffer) {
  std::lock_guard lock(mutex_);
  if (taken_) return;
  Clock::time_point earliest = Clock::now() + hearing_.lag;
  for (AudioSpan& span : spansOf(std::move(buffer), kSliceSeconds)) {
    Clock::time_point at = std::max(earliest, lastAt_);
    if (hearing_.speed > 0) {
      at = std::max(at,
                    lastAt_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::microseconds(span.microseconds) / hearing_.speed));
    }
    lastAt_ = at;
    unheardMicros_ += span.microseconds;
    unheard_.push_back({std::move(span), at});
  }
}

std::vector<std::shared_ptr<const AudioPCMBuffer>> ScriptedRequest::takeUnheard() {
  std::vector<AudioSpan> spans;
  {
    std::lock_guard lock(mutex_);
    taken_ = true;
    for (Slice& slice : unheard_) spans.push_back(std::move(slice.span));
    unheard_.clear();
    unheardMicros_ = takenMicros_;
  }
  uint64_t frames = 0;
  for (const AudioSpan& span : spans) frames += span.frames;
  trace_("unheard " + std::to_string(id_) + " " + std::to_string(frames));
  return buffersOf(spans);
}

void ScriptedRequest::endAudio() {
  trace_("endAudio " + std::to_string(id_));
  player_.update([&] { ended_ = true; });
}

void ScriptedTask::cancel() {
  player_.trace("cancel " + std::to_string(task_->id));
  player_.update([&] { task_->cancelled = true; });
}

class ScriptedRecognizer final : public SpeechRecognizer {
 public:
  ScriptedRecognizer(const json& scenario, const TraceSink& trace, Player& player)
      : scenario_(scenario), trace_(trace), player_(player) {}

  bool supportsOnDeviceRecognition() const override {
    trace_("supportsOnDeviceRecognition");
    return scenario_.value("onDevice", true);
  }

  std::shared_ptr<RecognitionTask> recognitionTask(
      std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) override {
    auto scripted = ownRequest<ScriptedRequest>(std::move(request));
    int id = ++tasks_;
    trace_("recognitionTask " + std::to_string(id) + " " + std::to_string(scripted->id_));
    json steps = scenario_.value("everyTask", json::array());
    if (scenario_.contains("tasks") && scenario_["tasks"].size() >= size_t(id)) {
      steps = scenario_["tasks"][id - 1];
    }
    return std::make_shared<ScriptedTask>(player_,
                                          player_.add(id, scripted, std::move(handler), steps));
  }

 private:
  const json& scenario_;
  const TraceSink& trace_;
  Player& player_;
  std::atomic<int> tasks_ = 0;
};

class ScriptedSpeechService final : public SpeechService {
 public:
  ScriptedSpeechService(json scenario, TraceSink trace)
      : scenario_(std::move(scenario)), trace_(std::move(trace)), player_(trace_) {}

  std::shared_ptr<SpeechRecognizer> recognizerForLocale(const std::string& identifier) override {
    trace_("recognizerForLocale " + identifier);
    if (scenario_.contains("locales")) {
      const json& known = scenario_["locales"];
      if (std::find(known.begin(), known.end(), identifier) == known.end()) return nullptr;
    }
    return recognizer();
  }

  std::shared_ptr<SpeechRecognizer> defaultRecognizer() override {
    trace_("defaultRecognizer");
    if (!scenario_.value("defaultRecognizer", true)) return nullptr;
    return recognizer();
  }

  void requestAuthorization(std::function<void(long status)> done) override {
    trace_("requestAuthorization");
    long status = scenario_.value("auth", kAuthorized);
    int delay = scenario_.value("authDelayMs", 0);
    std::thread([=] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      done(status);
    }).detach();
  }

  std::shared_ptr<AudioBufferRecognitionRequest> newRequest() override {
    int id = ++requests_;
    trace_("newRequest " + std::to_string(id));
    return std::make_shared<ScriptedRequest>(
        id, player_, trace_, scenario_.value("traceSamples", false),
        Hearing{std::chrono::milliseconds(scenario_.value("lagMs", 0)),
                scenario_.value("speed", 0.0)});
  }

 private:
  std::shared_ptr<SpeechRecognizer> recognizer() {
    return std::make_shared<ScriptedRecognizer>(scenario_, trace_, player_);
  }

  const json scenario_;
  const TraceSink trace_;
  Player player_;
  std::atomic<int> requests_ = 0;
};

}  // namespace

std::unique_ptr<SpeechService> newScriptedSpeechService(nlohmann::json scenario, TraceSink trace) {
  return std::make_unique<ScriptedSpeechService>(std::move(scenario), std::move(trace));
}

}  // namespace velmora
