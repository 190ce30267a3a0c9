// What every engine's speech service shares: requests that queue their audio in slices, tasks,
// and one worker thread per recognizer, the only thread that touches its engine. An engine
// only loads its model and serves one task at a time through a TaskFeed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/speech.h"

namespace velmora::host {

using Clock = std::chrono::steady_clock;

// One lock for a service's requests and its recognizers' task queues.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t changes = 0;  // guarded by mutex: every change a worker may be waiting for

  // Runs change under the lock, counts it and wakes the waiters.
  template <typename F>
  void update(F change) {
    {
      std::lock_guard lock(mutex);
      change();
      ++changes;
    }
    changed.notify_all();
  }
};

class Task;

// The task a worker serves, as its engine sees it. Worker thread only.
class TaskFeed {
 public:
  // before: the task the recognizer served before this one, if any.
  TaskFeed(Task& task, const Task* before) : task_(task), before_(before) {}
  enum class Next { kAudio, kEnd, kCancel, kTimeout };
  // Waits for audio, the end of the audio or cancellation (the recognizer's end included), and
  // takes the next span of at most a slice: once taken, it is decoded whatever comes.
  Next await(AudioSpan& span);
  // The span has been decoded and the results it led to reported: it counts as heard.
  void heard(const AudioSpan& span);
  bool reportsPartials() const;
  bool cancelled() const;
  // Whether the task served before this one was cancelled, at any time until now: its client
  // wanted no more of it, its final result included. A client that cancels a task before it
  // makes the next, as velmora-hear does at a cut, gets the same answer however the worker met
  // the two.
  bool followsACancel() const;
  // To the task's handler, on this thread.
  void report(const std::optional<RecognitionResult>& result,
              const std::optional<RecognitionError>& error);

  // For an engine that decodes windows of audio, taken only when nothing is (every span taken
  // counted heard): the queued spans stay in the request, and so are given back by takeUnheard
  // after a cancel, until taken. look waits until atLeast seconds are queued (kAudio), until
  // none has been appended for stall, nor since the look began, while some are queued
  // (kTimeout), until every span has been shown and no more can come (kEnd), or cancellation;
  // it appends the spans it had not shown yet to fresh, and sleeps through the appends in
  // between. take takes the first count shown spans out of the request to be decoded, unless the
  // task was cancelled (false: then nothing is taken). reportThrough reports a result that the
  // heard audio and seconds more of taken audio led to, the position a handler reads, before the
  // taken spans are counted heard. A text that came of less (a voice's end, seen late) is
  // reported at the heard audio all the same: a client that cuts a set time past a result's
  // position must find there no audio it gave before the result, which may be taken already.
  Next look(std::vector<AudioSpan>& fresh, double atLeast, Clock::duration stall);
  bool take(size_t count);
  void reportThrough(const RecognitionResult& result, double seconds);

  // For an engine that hears at a pace of its own, as the test double does: the next queued
  // span's length and when it was appended, if one is queued; and a wait, until deadline, for
  // any change after the count changes() gave (audio, its end, cancellation).
  struct Queued {
    Clock::time_point appended;
    int64_t microseconds;
  };
  std::optional<Queued> nextQueued() const;
  uint64_t changes() const;
  void waitForChange(uint64_t since, Clock::time_point deadline) const;

 private:
  Task& task_;
  const Task* const before_;
  size_t shown_ = 0;  // spans at the front of the request's queue that look has shown
};

// One recognizer's engine. Every call comes on the recognizer's worker thread.
class Engine {
 public:
  virtual ~Engine() = default;
  // Once, before the first task is served.
  virtual void load() = 0;
  // Serves a task until its final result or error, or until it is cancelled.
  virtual void serve(TaskFeed& task) = 0;
};

// A recognizer whose worker thread loads engine at once and then serves tasks one at a time,
// in the order they were made. The recognizer may go from any thread, its worker's included.
std::shared_ptr<SpeechRecognizer> newRecognizer(std::shared_ptr<Shared> shared,
                                                std::unique_ptr<Engine> engine);

// A speech service whose recognizers run the engine that engineFor makes for a locale
// identifier (null: no recognizer for it). engineFor runs on the main thread, during start-up.
using EngineFor = std::function<std::unique_ptr<Engine>(const std::string& identifier)>;
std::unique_ptr<SpeechService> newEngineService(EngineFor engineFor);

// A service's speech requests.
std::shared_ptr<AudioBufferRecognitionRequest> newRequest(std::shared_ptr<Shared> shared);

// The service's side of authorisation where the system has none: always granted, on a thread
// of its own.
void grantAuthorization(std::function<void(long status)> done);

}  // namespace velmora::host
