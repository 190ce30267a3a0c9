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

class ScriptedRequest final : public AudioBufferRecognitionRequest {
 public:
  ScriptedRequest(int id, Player& player, const TraceSink& trace, bool traceSamples,
                  std::chrono::milliseconds lag)
      : id_(id), player_(player), trace_(trace), traceSamples_(traceSamples), lag_(lag) {}
  void setShouldReportPartialResults(bool report) override {
    trace_("setShouldReportPartialResults " + std::to_string(id_) + " " + std::to_string(report));
  }
  void setRequiresOnDeviceRecognition(bool required) override {
    trace_("setRequiresOnDeviceRecognition " + std::to_string(id_) + " " +
           std::to_string(required));
  }
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override;
  void endAudio() override;
  // A lagging recognizer: each buffer stays unheard for lag_ after its append.
  double pendingSeconds() const override {
    std::lock_guard lock(lagMutex_);
    Clock::time_point now = Clock::now();
    while (!unheard_.empty() && unheard_.front().first + lag_ <= now) {
      unheardMicros_ -= unheard_.front().second;
      unheard_.pop_front();
    }
    return unheardMicros_ / 1e6;
  }

  const int id_;
  // Guarded by the player's mutex.
  uint64_t frames_ = 0;
  bool ended_ = false;

 private:
  Player& player_;
  const TraceSink& trace_;
  const bool traceSamples_;
  const std::chrono::milliseconds lag_;
  mutable std::mutex lagMutex_;
  mutable std::deque<std::pair<Clock::time_point, int64_t>> unheard_;  // append time, length
  mutable int64_t unheardMicros_ = 0;
};

struct Task {
  int id;
  std::shared_ptr<ScriptedRequest> request;
  ResultHandler handler;
  json steps;
  size_t next = 0;
  Clock::time_point lastFired;
  bool cancelled = false;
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
    if (after == "samples") return task.request->frames_ >= step.value("n", uint64_t{0});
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
  std::vector<Delivery> collect(Clock::time_point& wake) {
    std::vector<Delivery> ready;
    Clock::time_point now = Clock::now();
    for (const std::shared_ptr<Task>& t : tasks_) {
      Task& task = *t;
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
      std::vector<Delivery> ready = collect(wake);
      if (!ready.empty()) {
        lock.unlock();
        for (const Delivery& d : ready) deliver(d);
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
  if (lag_.count() > 0) {
    std::lock_guard lock(lagMutex_);
    unheard_.emplace_back(Clock::now(), buffer->microseconds());
    unheardMicros_ += buffer->microseconds();
  }
  player_.update([&] { frames_ += buffer->frameLength(); });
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
        std::chrono::milliseconds(scenario_.value("lagMs", 0)));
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
