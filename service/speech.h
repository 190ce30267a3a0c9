// The speech service boundary: recognizers, buffer requests, tasks and their results.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/audio.h"

namespace velmora {

// Recognizers hear audio in slices this long: pendingSeconds and heardSeconds move by them.
inline constexpr double kSliceSeconds = 0.02;

struct Transcription {
  std::string formattedString;  // words separated by single spaces; may be empty
};

struct RecognitionResult {
  Transcription bestTranscription;  // the whole transcript of the request so far
  bool isFinal = false;             // true on the task's last result
};

struct RecognitionError {};  // only its presence counts

// Called any number of times, on a thread of the service's choosing, never while the service
// holds a lock the handler could need. Either, both or neither may be present.
using ResultHandler = std::function<void(const std::optional<RecognitionResult>& result,
                                         const std::optional<RecognitionError>& error)>;

class AudioBufferRecognitionRequest {
 public:
  virtual ~AudioBufferRecognitionRequest() = default;
  // Settings: on the creating thread, before the request is given to a task.
  virtual void setShouldReportPartialResults(bool report) = 0;
  virtual void setRequiresOnDeviceRecognition(bool required) = 0;
  // Any thread, any state; never waits for decoding. The buffer is not written afterwards.
  // Ignored once endAudio has been called.
  virtual void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) = 0;
  // No more audio comes; the task goes on to its final result or an error. Any thread, any
  // state, any number of times.
  virtual void endAudio() = 0;
  // Seconds of appended audio the recognizer has not heard yet: queued, or taken but not yet
  // decoded; exact to the engine's 20 ms slice whatever the buffer sizes. Audio leaves it only
  // once the results it led to have gone to the handler. Any thread, any state; never waits
  // for decoding.
  virtual double pendingSeconds() const = 0;
  // Seconds of appended audio the recognizer has heard, exact to the engine's slice. Asked from
  // a handler while it reports a result: the position of the audio that led to the result. Any
  // thread, any state; never waits for decoding.
  virtual double heardSeconds() const = 0;
  // Whether the recognizer is decoding audio of the request that it has taken and not yet
  // heard: a recognizer that decodes windows may take seconds over one on a busy machine, and
  // is working all that while. Any thread, any state; never waits for decoding.
  virtual bool isDecoding() const = 0;
  // After cancel on the request's task: the audio the recognizer had not heard, in order, taken
  // out of the request, which then takes no more (pendingSeconds is 0). The slice the
  // recognizer was decoding when the task was cancelled is not in it: nothing is heard twice.
  // Any thread.
  virtual std::vector<std::shared_ptr<const AudioPCMBuffer>> takeUnheard() = 0;
};

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Stops the task promptly; its undecoded audio is dropped and no result follows (an error
  // may). Any thread, any number of times.
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool supportsOnDeviceRecognition() const = 0;
  // Starts recognising request, which must come from the same service's newRequest (a request
  // of another service ends the process: a caller's fault); results go to handler. Any thread.
  // Tasks are served one at a time, in the order they were made. The task keeps running when
  // the caller lets it go.
  virtual std::shared_ptr<RecognitionTask> recognitionTask(
      std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) = 0;
};

// Authorisation statuses; only kAuthorized lets a program go on.
inline constexpr long kAuthorized = 3;

class SpeechService {
 public:
  virtual ~SpeechService() = default;
  // The recognizer for a locale identifier, or null. The identifier is matched, never used as
  // a path. Main thread, during start-up.
  virtual std::shared_ptr<SpeechRecognizer> recognizerForLocale(const std::string& identifier) = 0;
  // The recognizer for the user's current locale, or null.
  virtual std::shared_ptr<SpeechRecognizer> defaultRecognizer() = 0;
  // Returns at once; calls done once, with the status, on a thread of its own.
  virtual void requestAuthorization(std::function<void(long status)> done) = 0;
  // An empty request that takes appended audio. Any thread.
  virtual std::shared_ptr<AudioBufferRecognitionRequest> newRequest() = 0;
};

// For backends: request as the service's own type Own; a foreign request aborts.
template <typename Own>
std::shared_ptr<Own> ownRequest(std::shared_ptr<AudioBufferRecognitionRequest> request) {
  auto own = std::dynamic_pointer_cast<Own>(std::move(request));
  if (!own) std::abort();
  return own;
}

// The platform linked into this program.
SpeechService& speechService();

}  // namespace velmora
