// velmora-hear: transcribes raw 32-bit float 16 kHz mono PCM from stdin continuously, cut into
// utterances.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "service/audio.h"
#include "base/event.h"
#include "base/queue.h"
#include "service/speech.h"
#include "program/startup.h"
#include "base/text.h"
#include "hear/framer.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace {

// An utterance ends once its transcript has not changed for longer than this; the watchdog
// looks that often.
constexpr Seconds kIdleCut{1.3};
constexpr Seconds kWatchdogPeriod{0.25};

AudioFormat fmt;
// The one recognizer, set by main before authorisation is asked for.
std::shared_ptr<SpeechRecognizer> recognizer;
// The recognition state, touched only on q.
std::shared_ptr<AudioBufferRecognitionRequest> req;
std::shared_ptr<RecognitionTask> task;
std::string last;
// Monotonic, so a wall-clock step neither holds back nor forces a cut.
Clock::time_point lastChange;
int64_t gen;
SerialQueue* q;
// Audio not yet heard by the recognizer, so that lag neither cuts an utterance nor grows memory:
// frames in append work items still waiting on q, bytes on their way there (both any thread),
// the seconds the recognizer held undecoded at the latest look (written on q, read by the
// reader), and when q last found the recognizer behind (on q only).
std::atomic<uint64_t> queued;
std::atomic<size_t> inHand;  // bytes the reader is taking off stdin, not yet in queued
std::atomic<double> undecoded;
std::atomic<uint64_t> looks;  // counts q's looks at the backlog; the waiting reader wakes on it
Clock::time_point behindAt;

constexpr double kSampleRate = 16000;
// Less than a watchdog period waiting counts as heard: a live stream's own pieces in flight.
constexpr double kHeard = kWatchdogPeriod.count();
// The reader stops reading while this much waits undecoded; the parent's writes then wait.
constexpr double kMaxBacklog = 4;

void begin();

void flush() {
  std::string text = trimmed(last);
  if (!text.empty()) out({{"utterance", text}});
  req->endAudio();
  if (task) task->cancel();
  begin();
}

void step(int64_t g, const std::optional<RecognitionResult>& r,
          const std::optional<RecognitionError>& e) {
  if (g != gen) return;  // a report of an ended generation
  if (r) {
    const std::string& text = r->bestTranscription.formattedString;
    if (!sameText(text, last)) {
      last = text;
      lastChange = Clock::now();
      if (!text.empty()) out({{"partial", text}});
    }
    if (r->isFinal) flush();
  } else if (e) {
    flush();
  }
}

void begin() {
  ++gen;
  last.clear();
  lastChange = Clock::now();
  req = speechService().newRequest();
  req->setShouldReportPartialResults(true);
  if (recognizer->supportsOnDeviceRecognition()) req->setRequiresOnDeviceRecognition(true);
  task = recognizer->recognitionTask(
      req, [g = gen](const std::optional<RecognitionResult>& r,
                     const std::optional<RecognitionError>& e) { q->async([=] { step(g, r, e); }); });
}

// Bytes written to stdin and not yet read: a pipe's content, a file's rest; -1 where unknown.
int unreadBytes() {
  int bytes = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &bytes) != 0) return -1;
  return bytes;  // negative for a file with more than 2 GiB left
}

double unreadSeconds() {
  int bytes = std::max(unreadBytes(), 0);
  return (bytes + inHand.load()) / (4 * kSampleRate);
}

double backlog() { return queued.load() / kSampleRate + undecoded.load(); }

// On q, once the backlog has changed: wakes a reader that waits for it to shrink.
void looked() {
  ++looks;
  looks.notify_one();
}

// Refreshes undecoded; true when the recognizer has heard nearly all it was given.
bool caughtUp() {
  undecoded = req->pendingSeconds();
  looked();
  return backlog() + unreadSeconds() < kHeard;
}

// The idle time counts only while the recognizer has heard everything: lag never cuts.
void idleCheck() {
  Clock::time_point now = Clock::now();
  if (!caughtUp()) behindAt = now;
  if (last.empty()) return;
  std::chrono::duration<double> idle = now - std::max(lastChange, behindAt);
  if (idle > kIdleCut) flush();
}

// The framer's buffers go to the current request, on q.
void append(std::shared_ptr<AudioPCMBuffer> buffer) {
  uint32_t frames = buffer->frameLength();
  queued += frames;
  q->async([buffer, frames] {
    req->appendAudioPCMBuffer(buffer);
    undecoded = req->pendingSeconds();  // before the frames leave queued: no dip in backlog
    queued -= frames;
    looked();
  });
}

// Backpressure: while the recognizer is far behind, stdin is left unread, so the pipe fills and
// the parent's writes wait. q looks again at every append and watchdog tick.
void awaitRecognizer() {
  for (uint64_t seen = looks.load(); backlog() > kMaxBacklog; seen = looks.load()) looks.wait(seen);
}

// Waits for input and announces in inHand what the next read takes, so that the idle check sees
// those bytes at every moment: in the pipe, in hand, then queued.
size_t nextRead(size_t most) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  while (poll(&in, 1, -1) < 0 && errno == EINTR) {
  }
  int bytes = unreadBytes();
  size_t take = bytes > 0 ? std::min(static_cast<size_t>(bytes), most) : most;
  inHand = take;
  return take;
}

// The stdin reader: ends the process with status 0 at the end of input. A read error other
// than an interruption counts as the end of input.
[[noreturn]] void readStdin() {
  constexpr size_t kRead = 1 << 20;  // keeps every cut far below 2^32 - 1 frames
  // A larger pipe means fewer reads and wake-ups per second of audio; where stdin is no pipe,
  // or the system refuses, the read size adapts by itself.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(kRead));
  auto pending = std::make_unique<char[]>(kRead + 3);
  size_t count = 0;
  for (;;) {
    awaitRecognizer();
    ssize_t n = read(STDIN_FILENO, pending.get() + count, nextRead(kRead));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) end(0);
    count = frame(pending.get(), count, static_cast<size_t>(n), fmt, append);
    inHand = 0;
  }
}

void authorised() {
  q->async([] {
    begin();
    out({{"ready", true}});
  });
  std::thread(readStdin).detach();
  mainEvery(kWatchdogPeriod, [] { q->async(idleCheck); });
}

}  // namespace

int main(int argc, char** argv) {
  recognizer = startUp(argc, argv, "en-US");
  fmt = AudioFormat{16000.0, 1, false};
  req = nullptr;
  task = nullptr;
  last.clear();
  lastChange = Clock::now();
  gen = 0;
  queued = 0;
  inHand = 0;
  undecoded = 0;
  looks = 0;
  behindAt = Clock::time_point();
  q = new SerialQueue("hear");
  requestSpeechAuthorization(authorised);
  runMainLoop();
}
