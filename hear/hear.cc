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
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/event.h"
#include "base/queue.h"
#include "base/text.h"
#include "hear/framer.h"
#include "program/startup.h"
#include "service/audio.h"
#include "service/speech.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace {

// An utterance ends once its transcript has not changed for longer than this, in audio the
// recognizer has heard, or on the clock while nothing waits; the watchdog looks that often.
constexpr Seconds kIdleCut{1.3};
constexpr Seconds kWatchdogPeriod{0.25};
// While audio waits for the recognizer to reach it, and after the end of input, q looks this
// often: a recognizer up to 260 times as fast as real time never waits for its next 1.3 s. At
// the end, a recognizer that makes no progress is waited for kEndStall, one that has not started
// hearing yet (its model still loads) or is decoding for kStartBound.
constexpr Seconds kPoll{0.005};
constexpr Seconds kEndStall{5.0};
constexpr Seconds kStartBound{15.0};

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
// Frames given to req, and the seconds of it the recognizer had heard at the last change.
uint64_t fed;
double heardAtChange;
// Audio read but not yet given to req, in order, and whether a look is due to feed it.
std::deque<AudioSpan> held;
bool polling;
// After the end of input: the recognizer's progress at the latest look, and when it moved.
std::pair<int64_t, double> endProgress;
Clock::time_point endProgressAt;
SerialQueue* q;
// Audio not yet heard by the recognizer, so that lag neither cuts an utterance nor grows memory:
// frames read but not yet given to req (in append work items or held), bytes on their way there,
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

constexpr auto kSliceFrames = static_cast<uint32_t>(kSliceSeconds * kSampleRate);

void begin();
void idleCheck();

// Seconds of req's audio the recognizer has heard.
double heard() { return req->heardSeconds(); }

// The frame count of seconds, rounded up to a whole slice, and beyond it when exact.
uint64_t slicesPast(double seconds) {
  return (static_cast<uint64_t>(seconds * kSampleRate / kSliceFrames + 1e-6) + 1) * kSliceFrames;
}

// Where the idle rule cuts, in req's frames: past 1.3 s of audio after the last change.
uint64_t cutAt() { return slicesPast(heardAtChange + kIdleCut.count()); }

// The first frames of the first held span go to req.
void feed(uint32_t frames) {
  AudioSpan& span = held.front();
  bool whole = span.from == 0 && frames == span.buffer->frameLength();
  std::shared_ptr<const AudioPCMBuffer> buffer =
      whole ? span.buffer : copyOf(*span.buffer, span.from, frames);
  span.from += frames;
  span.frames -= frames;
  if (span.frames == 0) held.pop_front();
  queued -= frames;
  fed += frames;
  if (buffer) req->appendAudioPCMBuffer(std::move(buffer));
}

// Looks again soon, on q, while held audio waits for the recognizer.
void poll() {
  if (polling) return;
  polling = true;
  mainAfter(kPoll, [] {
    q->async([] {
      polling = false;
      idleCheck();
    });
  });
}

// req gets audio up to the point where the idle rule would cut, or 1.3 s past what it has
// heard while there is no transcript. So the cut falls at that point of the audio, whatever the
// recognizer's pace, and what follows waits for the next request.
void feedAhead() {
  uint64_t limit = last.empty() ? slicesPast(heard() + kIdleCut.count()) : cutAt();
  while (!held.empty() && fed < limit) {
    feed(static_cast<uint32_t>(std::min<uint64_t>(held.front().frames, limit - fed)));
  }
  if (!held.empty()) poll();
}

// Audio the ended request had not heard goes to the next one first, ahead of newer audio.
void flush() {
  std::string text = trimmed(last);
  if (!text.empty()) out({{"utterance", text}});
  req->endAudio();
  if (task) task->cancel();
  std::vector<std::shared_ptr<const AudioPCMBuffer>> unheard = req->takeUnheard();
  for (auto it = unheard.rbegin(); it != unheard.rend(); ++it) {
    queued += (*it)->frameLength();
    held.push_front({*it, 0, (*it)->frameLength(), 0});
  }
  begin();
  feedAhead();
}

// position: what the recognizer had heard of the generation's request when it reported.
void step(int64_t g, const std::optional<RecognitionResult>& r,
          const std::optional<RecognitionError>& e, double position) {
  if (g != gen) return;  // a report of an ended generation
  if (r) {
    const std::string& text = r->bestTranscription.formattedString;
    if (!sameText(text, last)) {
      last = text;
      lastChange = Clock::now();
      heardAtChange = position;
      if (!text.empty()) out({{"partial", text}});
      feedAhead();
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
  fed = 0;
  heardAtChange = 0;
  req = speechService().newRequest();
  req->setShouldReportPartialResults(true);
  if (recognizer->supportsOnDeviceRecognition()) req->setRequiresOnDeviceRecognition(true);
  task = recognizer->recognitionTask(
      req, [g = gen, request = req](const std::optional<RecognitionResult>& r,
                                    const std::optional<RecognitionError>& e) {
        double position = request->heardSeconds();
        q->async([=] { step(g, r, e, position); });
      });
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

// Whether the recognizer, having heard up to position, has heard more than the idle time of
// audio since the last change.
bool heardIdle(double position) { return position * kSampleRate + 0.5 >= cutAt(); }

// Two counts of idle time: the audio heard since the last change, and the clock while the
// recognizer has heard everything (a paused stream). The position is taken first and decided on
// in a second item: the recognizer reports a result before it counts its audio heard, so every
// result of the audio up to position is on q by then. The clock is read before the backlog, so a
// pause of the whole process after that reading (the parent's audio piling up meanwhile) counts
// as being behind, not as idle time.
void idleCheck() {
  Clock::time_point at = Clock::now();
  if (!caughtUp()) behindAt = at;
  double position = heard();
  q->async([g = gen, position, at] {
    if (g == gen && !last.empty()) {
      bool clockIdle = at - std::max(lastChange, behindAt) > kIdleCut;
      if (heardIdle(position) || clockIdle) flush();
    }
    feedAhead();
  });
}

// After the end of input, on q: once the recognizer has heard all that was read (or has made
// no progress for a while), the utterance the idle rule cuts inside that audio is written and
// the process ends; a transcript still pending is not written.
void endWhenHeard() {
  Clock::time_point now = Clock::now();
  std::pair progress{gen, heard()};
  if (progress != endProgress) {
    endProgress = progress;
    endProgressAt = now;
  }
  bool heardAll = held.empty() && req->pendingSeconds() == 0;
  bool starting = gen == 1 && heard() == 0;
  bool waiting = starting || req->isDecoding();
  if (!heardAll && now - endProgressAt < (waiting ? kStartBound : kEndStall)) return;
  q->async([g = gen, position = heard()] {
    if (g == gen && !last.empty() && heardIdle(position)) flush();
    end(0);
  });
}

// The framer's buffers join the held audio, on q.
void append(std::shared_ptr<AudioPCMBuffer> buffer) {
  uint32_t frames = buffer->frameLength();
  queued += frames;
  q->async([buffer = std::move(buffer), frames] {
    held.push_back({buffer, 0, frames, 0});
    feedAhead();
    undecoded = req->pendingSeconds();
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

// The end of input: nothing more is read; q is asked until the recognizer has heard it all.
[[noreturn]] void awaitEnd() {
  for (;;) {
    q->async(endWhenHeard);
    std::this_thread::sleep_for(kPoll);
  }
}

// The stdin reader: the end of input ends the process with status 0 once the recognizer has
// heard what was read. A read error other than an interruption counts as the end of input.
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
    if (n <= 0) awaitEnd();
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

constexpr char kUsage[] =
    "usage: velmora-hear [locale]\n"
    "Transcribes raw 32-bit float little-endian 16 kHz mono audio on stdin into utterances.\n"
    "Writes one JSON event line per event on stdout; exits 0 when stdin ends.\n"
    "locale: the recognition locale, such as en-US (the default).\n"
    "See velmora-hear(1).\n";

int main(int argc, char** argv) {
  answerHelpOrVersion(argc, argv, "velmora-hear", kUsage);
  recognizer = startUp(argc, argv, "en-US");
  fmt = AudioFormat{16000.0, 1, false};
  req = nullptr;
  task = nullptr;
  last.clear();
  lastChange = Clock::now();
  gen = 0;
  fed = 0;
  heardAtChange = 0;
  held.clear();
  polling = false;
  endProgress = {-1, 0};
  endProgressAt = Clock::time_point();
  queued = 0;
  inHand = 0;
  undecoded = 0;
  looks = 0;
  behindAt = Clock::time_point();
  q = new SerialQueue("hear");
  requestSpeechAuthorization(authorised);
  runMainLoop();
}
