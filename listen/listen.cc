// velmora-listen: one push-to-talk dictation from the default microphone.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/event.h"
#include "base/queue.h"
#include "base/text.h"
#include "program/startup.h"
#include "service/audio.h"
#include "service/speech.h"

using namespace velmora;
using Recognizer = std::shared_ptr<SpeechRecognizer>;

namespace {

// The dictation ends by itself this long after the start. After a stop the final line comes
// once the recognizer has made no progress for kGrace: that long after it has heard all that
// was captured, or after it stalled; the main queue looks every kGracePoll. A recognizer that
// has not started hearing (its model still loading), or is decoding (a decoder of windows may
// take seconds over one on a busy machine), is waited for up to kStartBound.
constexpr Seconds kCap{60.0};
constexpr Seconds kGrace{2.0};
constexpr Seconds kGracePoll{0.05};
constexpr Seconds kStartBound{15.0};
using Clock = std::chrono::steady_clock;

std::unique_ptr<AudioEngine> engine;
std::shared_ptr<AudioBufferRecognitionRequest> req;
// The transcript state, guarded by lock.
std::string last;
bool finished;
std::mutex lock;
// A stop was asked for: capture that starts afterwards must not stay on.
std::atomic<bool> stopping;
// The grace after a stop, on the main queue only: what the recognizer had heard at the latest
// look, and when that last grew.
bool inGrace;
double heardAtLook;
Clock::time_point progressAt, graceAt;

// At most once per process: writes the final line and ends with status, unless a failure
// ends the process first. Any thread.
void finish(int status) {
  std::string text;
  {
    std::lock_guard guard(lock);
    if (finished) return;
    finished = true;
    text = last;
  }
  claimEnding();
  out({{"final", text}});
  end(status);
}

void onResult(const std::optional<RecognitionResult>& r, const std::optional<RecognitionError>& e) {
  if (r) {
    const std::string& text = r->bestTranscription.formattedString;
    {
      std::lock_guard guard(lock);
      last = text;
    }
    if (r->isFinal) {
      finish(kExitOk);
    } else {
      out({{"partial", text}});
    }
  } else if (e) {
    bool empty;
    {
      std::lock_guard guard(lock);
      empty = last.empty();
    }
    finish(empty ? kExitNothingRecognized : kExitOk);
  }
}

void captureStart(const Recognizer& recognizer) {
  AudioInputNode& input = engine->inputNode();
  AudioFormat format = input.outputFormatForBus(0);
  if (!(format.sampleRate > 0)) fail(Failure::kNoMicrophone);
  input.installTapOnBus(0, 1024, format, [](std::shared_ptr<AudioPCMBuffer> buffer, AudioTime) {
    req->appendAudioPCMBuffer(std::move(buffer));
  });
  engine->prepare();
  if (!engine->start()) fail(Failure::kMicStartFailed);
  // A stop before the start did not keep the engine from starting: it ends capture now.
  if (stopping) engine->stop();
  out({{"ready", true}});
  recognizer->recognitionTask(req, onResult);
}

void graceLook() {
  double heard = req->heardSeconds();
  Clock::time_point now = Clock::now();
  if (heard != heardAtLook) {
    heardAtLook = heard;
    progressAt = now;
  }
  bool starting = heard == 0 && req->pendingSeconds() > 0;  // its model still loads
  Seconds since = starting ? now - graceAt : now - progressAt;
  if (since >= (starting || req->isDecoding() ? kStartBound : kGrace)) finish(kExitOk);
  mainAfter(kGracePoll, graceLook);
}

void beginGrace() {
  if (inGrace) return;
  inGrace = true;
  heardAtLook = req->heardSeconds();
  progressAt = graceAt = Clock::now();
  mainAfter(kGracePoll, graceLook);
}

// Any thread, once: a stop on stdin, the cap and a lost capture may come together. The grace
// runs on the main queue.
void stopSequence() {
  if (stopping.exchange(true)) return;
  engine->stop();
  req->endAudio();
  mainAsync(beginGrace);
}

// The capture start waits for the sound server, so it runs on a thread of its own: the main
// queue, where the grace delay and the time cap end, never waits for the server.
void onMicrophoneAccess(bool granted, const Recognizer& recognizer) {
  if (!granted) fail(Failure::kMicOff);
  std::thread([recognizer] { captureStart(recognizer); }).detach();
}

// Reads byte by byte, so that nothing after the first line is ever taken from stdin.
void watchLine() {
  char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
  }
  stopSequence();
}

}  // namespace

constexpr char kUsage[] =
    "usage: velmora-listen [locale]\n"
    "Takes one push-to-talk dictation from the default microphone.\n"
    "Writes one JSON event line per event on stdout; a line on stdin, or its end, stops it.\n"
    "locale: the recognition locale, such as en-US (default: the current locale).\n"
    "See velmora-listen(1).\n";

int main(int argc, char** argv) {
  answerHelpOrVersion(argc, argv, "velmora-listen", kUsage);
  Recognizer recognizer = startUp(argc, argv, currentLocaleIdentifier());
  engine = audioService().newEngine();
  // Capture lost mid-dictation (server gone, source removed) counts as a stop.
  engine->setInterruptionHandler([] { mainAsync(stopSequence); });
  req = speechService().newRequest();
  req->setShouldReportPartialResults(true);
  if (recognizer->supportsOnDeviceRecognition()) req->setRequiresOnDeviceRecognition(true);
  last.clear();
  finished = false;
  stopping = false;
  inGrace = false;
  requestSpeechAuthorization([recognizer] {
    audioService().requestMicrophoneAccess(
        [recognizer](bool granted) { onMicrophoneAccess(granted, recognizer); });
  });
  std::thread(watchLine).detach();
  mainAfter(kCap, stopSequence);
  runMainLoop();
}
