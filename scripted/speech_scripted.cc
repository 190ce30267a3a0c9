// The scripted speech service: the real service's requests, tasks and worker threads (the
// host), with an engine that plays each task's steps from the scenario instead of decoding,
// hearing the audio at the pace the scenario sets. Every call is traced.
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "scripted/scripted.h"
#include "speech/host/host.h"

namespace velmora {
namespace {

using Clock = host::Clock;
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

// A host request, its calls traced.
class ScriptedRequest final : public AudioBufferRecognitionRequest {
 public:
  ScriptedRequest(int id, std::shared_ptr<AudioBufferRecognitionRequest> inner,
                  const TraceSink& trace, bool traceSamples)
      : id_(id), inner_(std::move(inner)), trace_(trace), traceSamples_(traceSamples) {}
  void setShouldReportPartialResults(bool report) override {
    trace_("setShouldReportPartialResults " + std::to_string(id_) + " " + std::to_string(report));
    inner_->setShouldReportPartialResults(report);
  }
  void setRequiresOnDeviceRecognition(bool required) override {
    trace_("setRequiresOnDeviceRecognition " + std::to_string(id_) + " " +
           std::to_string(required));
    inner_->setRequiresOnDeviceRecognition(required);
  }
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override {
    std::string line = "append " + std::to_string(id_) + " " +
                       std::to_string(buffer->frameLength()) + " " +
                       std::to_string(buffer->format().sampleRate) + " " +
                       std::to_string(buffer->format().channels);
    // Only the first channel is written out, whatever the channel count in the line says.
    if (traceSamples_) line += " " + hex(buffer->floatChannelData()[0], buffer->frameLength());
    trace_(line);
    // The buffer is given away here, so the trace line has to be complete before this.
    inner_->appendAudioPCMBuffer(std::move(buffer));
  }
  void endAudio() override {
    trace_("endAudio " + std::to_string(id_));
    // Set before the call is passed on, so that a worker woken by it already sees the flag. Set
    // afterwards, an "endAudio" step could be found not yet due and be left waiting for another
    // change.
    ended_ = true;
    inner_->endAudio();
  }
  double pendingSeconds() const override { return inner_->pendingSeconds(); }
  double heardSeconds() const override { return inner_->heardSeconds(); }
  bool isDecoding() const override { return inner_->isDecoding(); }
  // The trace gets the total of frames handed back, not the number of buffers.
  std::vector<std::shared_ptr<const AudioPCMBuffer>> takeUnheard() override {
    auto buffers = inner_->takeUnheard();
    uint64_t frames = 0;
    for (const auto& buffer : buffers) frames += buffer->frameLength();
    trace_("unheard " + std::to_string(id_) + " " + std::to_string(frames));
    return buffers;
  }

  // These three are public for the code below: the recognizer reads id_ and inner_, and the player
  // polls ended_ from its worker thread, hence the atomic.
  const int id_;
  const std::shared_ptr<AudioBufferRecognitionRequest> inner_;
  std::atomic<bool> ended_ = false;  // endAudio was called

 private:
  const TraceSink& trace_;
  const bool traceSamples_;
};

// What the engine plays for one task.
struct Play {
  int id;
  json steps;
  std::shared_ptr<ScriptedRequest> request;
  // The starting point for a "delay" in the first step.
  Clock::time_point created;
};

// The plays in the order of their tasks, which the host serves in that order.
class Plays {
 public:
  void push(Play play) {
    std::lock_guard lock(mutex_);
    plays_.push_back(std::move(play));
  }
  // There must be a play waiting, as front() of an empty deque is undefined. recognitionTask
  // ensures this by pushing a play before it creates the host's task.
  Play pop() {
    std::lock_guard lock(mutex_);
    Play play = std::move(plays_.front());
    plays_.pop_front();
    return play;
  }

 private:
  std::mutex mutex_;
  std::deque<Play> plays_;
};

// How the scripted recognizer hears: nothing until its model has loaded, then each 20 ms slice
// no sooner than lag after its append, and no faster than speed times real time (0: as fast
// as it comes).
// After the end of the audio, the first slice heard takes endDecode: one long decode.
struct Hearing {
  std::chrono::milliseconds load{0};
  std::chrono::milliseconds lag{0};
  double speed = 0;
  std::chrono::milliseconds endDecode{0};
};

// Plays one task on the worker thread: takes each slice when it is due, delivers each step when
// its trigger holds, and counts the slice heard once the steps it led to are delivered.
class Player {
 public:
  // lastFired_ reads play_, not the moved-from parameter; this works because play_ is declared,
  // and so initialized, first.
  Player(host::TaskFeed& feed, Play play, const TraceSink& trace, Hearing hearing)
      : feed_(feed),
        play_(std::move(play)),
        trace_(trace),
        hearing_(hearing),
        lastFired_(play_.created) {}

  // Each round takes at most one slice, delivers the steps now due, then reports the slice as
  // heard. It returns only after a cancel; a player that has run out of steps goes on taking audio
  // until then.
  void run() {
    for (;;) {
      // Read before the state is examined, so the wait at the end of the round can tell that
      // something changed in between.
      uint64_t seen = feed_.changes();
      // take and due lower this to the earliest moment at which something falls due. Left at max,
      // it means that only a change in the feed can bring news.
      Clock::time_point wake = Clock::time_point::max();
      std::optional<AudioSpan> taken = take(wake);
      if (taken && play_.request->ended_ && !decodedLong_) {
        // The slice is already taken but not yet reported as heard, so it remains outstanding for
        // the whole pause.
        std::this_thread::sleep_for(hearing_.endDecode);
        decodedLong_ = true;
      }
      bool delivered = deliverDue(wake);
      if (taken) feed_.heard(*taken);
      if (over()) return;
      // After any progress the loop goes round again without waiting, since another slice or step
      // may be due already.
      if (!taken && !delivered) feed_.waitForChange(seen, wake);
    }
  }

 private:
  std::optional<AudioSpan> take(Clock::time_point& wake) {
    std::optional<host::TaskFeed::Queued> next = feed_.nextQueued();
    if (!next || feed_.cancelled()) return std::nullopt;
    // Slices never fall due before the one ahead of them. With speed 0.5 and no lag, three 20 ms
    // slices appended together at time 0 are due at 0, 40 and 80 ms.
    Clock::time_point due = std::max(next->appended + hearing_.lag, lastDue_);
    if (hearing_.speed > 0) {
      due = std::max(
          due, lastDue_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::microseconds(next->microseconds) / hearing_.speed));
    }
    if (due > Clock::now()) {
      wake = std::min(wake, due);
      return std::nullopt;
    }
    AudioSpan span;
    // nextQueued only showed the slice; this call takes it. If it yields something other than
    // audio, the pacing and the frame count stay as they were.
    if (feed_.await(span) != host::TaskFeed::Next::kAudio) return std::nullopt;
    // The due time is kept rather than the current time, so that waking late doesn't push back the
    // slices that follow.
    lastDue_ = due;
    heardFrames_ += span.frames;
    return span;
  }

  // Only a pending "delay" lowers wake; the other triggers depend on changes to the feed or the
  // request. A "samples" step without "n" is due at once, and so is a step whose "after" is not
  // one of these four words.
  bool due(const json& step, Clock::time_point& wake) const {
    std::string after = step.value("after", "");
    if (after == "samples") return heardFrames_ >= step.value("n", uint64_t{0});
    if (after == "endAudio") return play_.request->ended_;
    if (after == "cancel") return feed_.cancelled();
    if (after == "delay") {
      // With "ms" 50 and the previous step fired at 100 ms, a check at 120 ms is too early and
      // asks to be woken at 150 ms.
      Clock::time_point at = lastFired_ + std::chrono::milliseconds(step.value("ms", 0));
      if (at <= Clock::now()) return true;
      wake = std::min(wake, at);
      return false;
    }
    return true;
  }

  // Steps fire strictly in order: one that is not due holds back those behind it, even if their
  // own triggers hold.
  bool deliverDue(Clock::time_point& wake) {
    bool any = false;
    const json& steps = play_.steps;
    while (next_ < steps.size() && due(steps[next_], wake)) {
      deliver(steps[next_++]);
      // Taken after the report has returned, so a following "delay" does not include the time
      // spent in it.
      lastFired_ = Clock::now();
      any = true;
    }
    return any;
  }

  // A step may carry a text, an error, both or neither; with neither, the report is made with two
  // empty values.
  void deliver(const json& step) {
    std::optional<RecognitionResult> result;
    std::optional<RecognitionError> error;
    if (step.contains("text")) {
      result = RecognitionResult{{step["text"].get<std::string>()}, step.value("final", false)};
    }
    if (step.value("error", false)) error = RecognitionError{};
    // Traced before the report, so that calls made in response to it appear below this line.
    trace_("deliver " + std::to_string(play_.id) + " " + step.dump());
    feed_.report(result, error);
  }

  // A cancelled task hears nothing more: it ends once its next step waits for more samples
  // than it heard, or it has none left.
  bool over() const {
    if (!feed_.cancelled()) return false;
    if (next_ == play_.steps.size()) return true;
    const json& step = play_.steps[next_];
    // For example, 320 frames heard and "n" 640 ends the task, as the missing frames can't arrive
    // any more. A pending "delay" step is still waited for and played.
    return step.value("after", "") == "samples" && heardFrames_ < step.value("n", uint64_t{0});
  }

  host::TaskFeed& feed_;
  const Play play_;
  const TraceSink& trace_;
  const Hearing hearing_;
  Clock::time_point lastFired_;
  // Starts at the clock's epoch, so the first slice is held back by its lag alone.
  Clock::time_point lastDue_;
  uint64_t heardFrames_ = 0;
  bool decodedLong_ = false;
  size_t next_ = 0;
};

class ScriptedEngine final : public host::Engine {
 public:
  ScriptedEngine(std::shared_ptr<Plays> plays, const TraceSink& trace, Hearing hearing)
      : plays_(std::move(plays)), trace_(trace), hearing_(hearing) {}
  void load() override { std::this_thread::sleep_for(hearing_.load); }
  // Takes exactly one play per task and keeps the worker here until that play is over.
  void serve(host::TaskFeed& feed) override { Player(feed, plays_->pop(), trace_, hearing_).run(); }

 private:
  std::shared_ptr<Plays> plays_;
  const TraceSink& trace_;
  const Hearing hearing_;
};

class ScriptedTask final : public RecognitionTask {
 public:
  ScriptedTask(int id, std::shared_ptr<RecognitionTask> inner, const TraceSink& trace)
      : id_(id), inner_(std::move(inner)), trace_(trace) {}
  void cancel() override {
    trace_("cancel " + std::to_string(id_));
    inner_->cancel();
  }

 private:
  const int id_;
  const std::shared_ptr<RecognitionTask> inner_;
  const TraceSink& trace_;
};

class ScriptedRecognizer final : public SpeechRecognizer {
 public:
  ScriptedRecognizer(const json& scenario, const TraceSink& trace,
                     std::shared_ptr<host::Shared> shared)
      : scenario_(scenario),
        trace_(trace),
        inner_(host::newRecognizer(std::move(shared),
                                   std::make_unique<ScriptedEngine>(plays_, trace, hearing()))) {}

  bool supportsOnDeviceRecognition() const override {
    trace_("supportsOnDeviceRecognition");
    return scenario_.value("onDevice", true);
  }

  // The lock is held until the host has created its task. Otherwise two callers could push their
  // plays in one order and create their tasks in the other, and each task would play the other's
  // steps.
  std::shared_ptr<RecognitionTask> recognitionTask(
      std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) override {
    auto scripted = ownRequest<ScriptedRequest>(std::move(request));
    std::lock_guard lock(mutex_);  // the plays in the tasks' order
    int id = ++tasks_;
    trace_("recognitionTask " + std::to_string(id) + " " + std::to_string(scripted->id_));
    json steps = scenario_.value("everyTask", json::array());
    // Task numbers start at 1, so task 1 plays the list at index 0. With two lists, task 3 falls
    // back to "everyTask".
    if (scenario_.contains("tasks") && scenario_["tasks"].size() >= size_t(id)) {
      steps = scenario_["tasks"][id - 1];
    }
    // Pushed before the host's task exists, because the worker may begin to serve it immediately.
    plays_->push({id, std::move(steps), scripted, Clock::now()});
    // The host is given its own request, not the tracing wrapper around it.
    return std::make_shared<ScriptedTask>(
        id, inner_->recognitionTask(scripted->inner_, std::move(handler)), trace_);
  }

 private:
  Hearing hearing() const {
    auto ms = [&](const char* key) { return std::chrono::milliseconds(scenario_.value(key, 0)); };
    return {ms("loadMs"), ms("lagMs"), scenario_.value("speed", 0.0), ms("endDecodeMs")};
  }

  // Refers to the service's member, as trace_ does, so the service must outlive its recognizers.
  const json& scenario_;
  const TraceSink& trace_;
  std::mutex mutex_;
  int tasks_ = 0;  // guarded by mutex_
  // Must stay above inner_, whose initializer passes it to the engine.
  const std::shared_ptr<Plays> plays_ = std::make_shared<Plays>();
  const std::shared_ptr<SpeechRecognizer> inner_;
};

class ScriptedSpeechService final : public SpeechService {
 public:
  ScriptedSpeechService(json scenario, TraceSink trace)
      : scenario_(std::move(scenario)), trace_(std::move(trace)) {}

  std::shared_ptr<SpeechRecognizer> recognizerForLocale(const std::string& identifier) override {
    trace_("recognizerForLocale " + identifier);
    if (scenario_.contains("locales")) {
      const json& known = scenario_["locales"];
      // Identifiers are compared exactly: "en_US" is not found in a list that holds "en-US".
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
    // The detached thread works on copies of done, status and delay and uses no member, so it
    // doesn't depend on the service's lifetime.
    std::thread([=] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      done(status);
    }).detach();
  }

  std::shared_ptr<AudioBufferRecognitionRequest> newRequest() override {
    // Atomic, so requests made on different threads get different numbers, beginning with 1.
    int id = ++requests_;
    trace_("newRequest " + std::to_string(id));
    return std::make_shared<ScriptedRequest>(id, host::newRequest(shared_), trace_,
                                             scenario_.value("traceSamples", false));
  }

 private:
  // Makes a new recognizer each time, with its own task counter and plays: its first task plays
  // the first list of "tasks" again.
  std::shared_ptr<SpeechRecognizer> recognizer() {
    return std::make_shared<ScriptedRecognizer>(scenario_, trace_, shared_);
  }

  const json scenario_;
  const TraceSink trace_;
  const std::shared_ptr<host::Shared> shared_ = std::make_shared<host::Shared>();
  std::atomic<int> requests_ = 0;
};

}  // namespace

std::unique_ptr<SpeechService> newScriptedSpeechService(nlohmann::json scenario, TraceSink trace) {
  return std::make_unique<ScriptedSpeechService>(std::move(scenario), std::move(trace));
}

}  // namespace velmora
