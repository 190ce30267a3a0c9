// velmora-hear through its scripted variant: exact lines, recorded calls, generous timing.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "testing/scripted_program.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;
constexpr char kHear[] = "velmora-hear-scripted";

// Waits for n lines, then quiet seconds more, and returns every line.
std::vector<std::string> linesAfter(Child& child, size_t n, double quiet) {
  for (size_t i = 0; i < n; ++i) {
    if (!child.nextLine(10)) break;
  }
  pause(quiet);
  return texts(child.lines());
}

struct Segmentation {
  const char* name;
  const char* tasks;  // JSON: the steps of each task
  std::vector<std::string> lines;
  size_t requests;  // generations begun by the end
  double quiet = 0.4;
};
void PrintTo(const Segmentation& c, std::ostream* os) { *os << c.name; }

class Segment : public ::testing::TestWithParam<Segmentation> {};

TEST_P(Segment, LinesAndGenerations) {
  const Segmentation& c = GetParam();
  Scripted run = runScripted(kHear, {{"tasks", json::parse(c.tasks)}});
  std::vector<std::string> lines = linesAfter(*run.child, c.lines.size(), c.quiet);
  EXPECT_EQ(lines, c.lines);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
  EXPECT_EQ(run.child->lines().size(), c.lines.size()) << "lines after stdin ended";
  std::vector<std::string> trace = run.trace();
  EXPECT_EQ(count(trace, "newRequest"), c.requests);
  EXPECT_EQ(count(trace, "setShouldReportPartialResults"), c.requests);
  EXPECT_EQ(count(trace, "setRequiresOnDeviceRecognition"), c.requests);
  EXPECT_EQ(count(trace, "recognitionTask 1 1"), 1u);
  EXPECT_EQ(run.child->err(), "");
}

const char kReady[] = R"({"ready":true})";

INSTANTIATE_TEST_SUITE_P(
    Hear, Segment,
    ::testing::Values(
        Segmentation{"typical",
                     R"([[{"text":"hel"},{"text":"hello"},{"text":"hello"},
                          {"after":"cancel","text":"hello","final":true}],
                         [{"after":"delay","ms":100,"text":"hello"}]])",
                     {kReady, R"({"partial":"hel"})", R"({"partial":"hello"})",
                      R"({"utterance":"hello"})", R"({"partial":"hello"})"},
                     2},
        Segmentation{"finalWithEqualText",
                     R"([[{"text":"hi"},{"text":"hi","final":true}]])",
                     {kReady, R"({"partial":"hi"})", R"({"utterance":"hi"})"},
                     2},
        Segmentation{"finalWithNewText",
                     R"([[{"text":"new","final":true}]])",
                     {kReady, R"({"partial":"new"})", R"({"utterance":"new"})"},
                     2},
        Segmentation{"staleFinalAfterFlush",
                     R"([[{"text":"a","final":true},{"text":"b","final":true},
                          {"error":true}]])",
                     {kReady, R"({"partial":"a"})", R"({"utterance":"a"})"},
                     2},
        Segmentation{"blankIsFlushedWithoutUtterance",
                     R"([[{"text":" "}]])",
                     {kReady, R"({"partial":" "})"},
                     2,
                     2.2},
        Segmentation{"partialUntrimmedUtteranceTrimmed",
                     R"([[{"text":" hello\n"}]])",
                     {kReady, R"({"partial":" hello\n"})", R"({"utterance":"hello"})"},
                     2},
        Segmentation{"changeToEmptyKeepsWatchdogQuiet",
                     R"([[{"text":"abc"},{"text":""}]])",
                     {kReady, R"({"partial":"abc"})"},
                     1,
                     2.2},
        Segmentation{"emptyFinalReplacesPending",
                     R"([[{"text":"abc"},{"text":"","final":true}]])",
                     {kReady, R"({"partial":"abc"})"},
                     2},
        Segmentation{"errorWithPendingText",
                     R"([[{"text":"abc"},{"error":true}]])",
                     {kReady, R"({"partial":"abc"})", R"({"utterance":"abc"})"},
                     2},
        Segmentation{"errorWithoutText",
                     R"([[{"error":true}],[{"error":true}],[{"error":true}]])",
                     {kReady},
                     4},
        Segmentation{"errorBesideAResultIsIgnored",
                     R"([[{"text":"x","error":true},{"text":"x","error":true}]])",
                     {kReady, R"({"partial":"x"})"},
                     1},
        Segmentation{"neitherChangesNothing", R"([[{},{}]])", {kReady}, 1},
        Segmentation{"canonicallyEquivalentTextsAreEqual",
                     R"([[{"text":"caf\u00e9"},{"text":"cafe\u0301"},{"text":"caf\u00e9"}]])",
                     {kReady, R"({"partial":"café"})"},
                     1},
        Segmentation{"silenceNeverFlushes", R"([])", {kReady}, 1, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HearIdle, CutComesAfterMoreThanTheIdleTimeFromTheLastChange) {
  // The same text every 300 ms: the cut counts from the change, not the repetitions.
  Scripted run = runScripted(kHear, {{"tasks", json::parse(R"([[
      {"text":"go"},{"after":"delay","ms":300,"text":"go"},{"after":"delay","ms":300,"text":"go"},
      {"after":"delay","ms":300,"text":"go"}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));  // ready
  std::optional<Line> partial = run.child->nextLine(10);
  std::optional<Line> utterance = run.child->nextLine(10);
  ASSERT_TRUE(partial && utterance);
  EXPECT_EQ(utterance->text, R"({"utterance":"go"})");
  double idle = utterance->at - partial->at;
  EXPECT_GT(idle, 1.3);
  EXPECT_LT(idle, 2.0);
}

std::string hexOf(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Frames appended to any request so far.
size_t appendedFrames(const Scripted& run) {
  size_t frames = 0;
  for (const std::string& line : run.trace()) {
    if (line.starts_with("append ")) frames += std::stoul(line.substr(line.find(' ', 7) + 1));
  }
  return frames;
}

TEST(HearLag, NoCutWhileTheRecognizerIsBehindThenTheNormalCut) {
  // The recognizer says "go" at once but hears each buffer 3 s after its append.
  Scripted run =
      runScripted(kHear, {{"lagMs", 3000}, {"tasks", json::parse(R"([[{"text":"go"}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));
  run.child->write(std::string(16000 * 4, '\0'));
  double written = run.child->elapsed();
  ASSERT_EQ(run.child->nextLine(10)->text, R"({"partial":"go"})");
  std::optional<Line> utterance = run.child->nextLine(15);
  ASSERT_TRUE(utterance);
  EXPECT_EQ(utterance->text, R"({"utterance":"go"})");
  double afterCaughtUp = utterance->at - written - 3.0;
  EXPECT_GT(afterCaughtUp, 1.0) << "cut while behind";
  EXPECT_LT(afterCaughtUp, 2.5);
}

// The input ends while the recognizer still loads its model (a busy desktop): what the file
// says is still written, once the recognizer has heard it.
TEST(HearEnd, ARecognizerStillLoadingItsModelIsWaitedFor) {
  Scripted run = runScripted(
      kHear, {{"loadMs", 7000},
              {"tasks", json::parse(R"([[{"after":"samples","n":8000,"text":"go"}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));
  run.child->write(std::string(3 * 16000 * 4, '\0'));
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(30), 0);
  EXPECT_EQ(texts(run.child->lines()),
            (std::vector<std::string>{kReady, R"({"partial":"go"})", R"({"utterance":"go"})"}));
}

struct Backlog {
  const char* name;
  double seconds;  // written at once, then the end of input
  std::vector<std::string> lines;
};
void PrintTo(const Backlog& c, std::ostream* os) { *os << c.name; }

class HearBacklog : public ::testing::TestWithParam<Backlog> {};

// Each request's appended samples (hex), less the tail it handed back unheard.
std::vector<std::string> heardSamples(const std::vector<std::string>& trace) {
  std::vector<std::string> heard;
  for (const std::string& line : trace) {
    std::istringstream words(line);
    std::string verb;
    size_t request, frames;
    words >> verb >> request >> frames;
    if (verb != "append" && verb != "unheard") continue;
    if (heard.size() < request) heard.resize(request);
    if (verb == "unheard") {
      heard[request - 1].resize(heard[request - 1].size() - frames * 8);
    } else {
      heard[request - 1] += line.substr(line.rfind(' ') + 1);
    }
  }
  return heard;
}

// A recognizer at twice real time, given a file at once: it says "go" half a second into the
// first request and "stop" half a second into the second. The cut comes at the pause in the
// audio, not on the clock, and what follows goes to the second request.
TEST_P(HearBacklog, CutAtThePauseOfTheAudio) {
  const Backlog& c = GetParam();
  Scripted run =
      runScripted(kHear, {{"speed", 2.0}, {"traceSamples", true}, {"tasks", json::parse(R"([
      [{"after":"samples","n":8000,"text":"go"}],
      [{"after":"samples","n":8000,"text":"stop"}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));
  std::string stream;
  for (size_t i = 0; i < static_cast<size_t>(c.seconds * 16000); ++i) {
    float sample = static_cast<float>(i) / 1e6f;  // every sample its own
    stream.append(reinterpret_cast<const char*>(&sample), 4);
  }
  run.child->write(stream);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(30), 0);
  EXPECT_EQ(texts(run.child->lines()), c.lines);
  std::vector<std::string> heard = heardSamples(run.trace());
  ASSERT_GE(heard.size(), 2u);
  // "go" came with the slice at 0.48 s: the cut is at the slice past 1.78 s, whatever the pace.
  EXPECT_EQ(heard[0].size() / 8, 1.8 * 16000) << "cut elsewhere than 1.3 s after the change";
  std::string all;
  for (const std::string& part : heard) all += part;
  EXPECT_TRUE(all == hexOf(stream)) << "audio lost, repeated or out of order";
}

INSTANTIATE_TEST_SUITE_P(
    Hear, HearBacklog,
    ::testing::Values(Backlog{"bothCommandsEnded",
                              6.0,
                              {kReady, R"({"partial":"go"})", R"({"utterance":"go"})",
                               R"({"partial":"stop"})", R"({"utterance":"stop"})"}},
                      Backlog{"endOfInputLeavesThePendingOne",
                              3.0,
                              {kReady, R"({"partial":"go"})", R"({"utterance":"go"})",
                               R"({"partial":"stop"})"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HearLag, APauseOfTheWholeProcessDoesNotSplitTheCommand) {
  // "go" after 0.1 s of audio, "go forward" after 1.2 s; the process is stopped from 0.5 s to
  // 3 s while the parent goes on writing in real time. The recognizer takes 0.1 s to hear a
  // buffer, as a real one decodes it, so its result comes before it has caught up.
  Scripted run = runScripted(kHear, {{"lagMs", 100}, {"tasks", json::parse(R"([[
      {"after":"samples","n":1600,"text":"go"},
      {"after":"samples","n":19200,"text":"go forward"}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));
  auto start = std::chrono::steady_clock::now();
  for (int block = 0; block < 200; ++block) {  // 4 s in 20 ms blocks
    if (block == 25) kill(run.child->pid(), SIGSTOP);
    if (block == 150) kill(run.child->pid(), SIGCONT);
    run.child->write(std::string(320 * 4, '\0'));
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (block + 1)));
  }
  std::vector<std::string> lines = linesAfter(*run.child, 3, 2.5);
  EXPECT_EQ(lines,
            (std::vector<std::string>{kReady, R"({"partial":"go"})", R"({"partial":"go forward"})",
                                      R"({"utterance":"go forward"})"}));
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
}

TEST(HearLag, BackpressureBoundsWhatIsReadAndDropsNothing) {
  constexpr size_t kOffered = 60 * 16000;  // a minute of audio, written as fast as it goes
  Scripted run = runScripted(kHear, {{"speed", 4}});  // a recognizer at 4 times real time
  ASSERT_TRUE(run.child->nextLine(10));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    std::string chunk(16000 * 4, '\0');
    for (size_t second = 0; second < kOffered / 16000; ++second) run.child->write(chunk);
    done = true;
  });
  pause(1.5);
  size_t early = appendedFrames(run);
  EXPECT_FALSE(done) << "the parent's writes never waited";
  // One read of at most a 1 MiB pipe beyond the limit, before the recognizer catches up.
  EXPECT_LE(early, 22u * 16000) << "read on while the recognizer was behind";
  // All of it reaches the recognizer in the end (the end of input would not wait for it).
  for (int i = 0; i < 300 && appendedFrames(run) < kOffered; ++i) pause(0.1);
  writer.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(appendedFrames(run), kOffered);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(30), 0);
}

TEST(HearLag, TenMegabytesInOneWriteArriveWhole) {
  constexpr size_t kBytes = 10 << 20;
  Scripted run = runScripted(kHear, json::object());
  ASSERT_TRUE(run.child->nextLine(10));
  std::thread writer([&] { run.child->write(std::string(kBytes, '\x11')); });
  for (int i = 0; i < 300 && appendedFrames(run) < kBytes / 4; ++i) pause(0.1);
  writer.join();
  EXPECT_EQ(appendedFrames(run), kBytes / 4);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
  EXPECT_EQ(run.child->err(), "");
}

// Writes each piece as a separate read for the program, then ends stdin.
std::vector<std::string> appendsOf(const std::vector<std::string>& pieces, int& status) {
  Scripted run = runScripted(kHear, {{"traceSamples", true}});
  if (!run.child->nextLine(10)) ADD_FAILURE() << "no ready";
  for (const std::string& piece : pieces) {
    run.child->write(piece);
    pause(0.03);
  }
  run.child->closeStdin();
  status = run.child->wait(10);
  std::vector<std::string> appends;
  for (const std::string& line : run.trace()) {
    if (line.starts_with("append ")) appends.push_back(line);
  }
  return appends;
}

struct Framing {
  std::vector<std::string> pieces;
  std::vector<std::string> appends;  // "append <request> <frames> <rate> <channels> <hex>"
};

TEST(Framer, CutsWholeSamples) {
  const std::string a = "\x01\x02\x03", b = "\x04\x05\x06\x07\x08";
  const Framing cases[] = {
      {{"\x01", "\x02", "\x03"}, {}},
      {{a, "\x04"}, {"append 1 1 16000.000000 1 01020304"}},
      {{std::string(401, '\x11')}, {"append 1 100 16000.000000 1 " + std::string(800, '1')}},
      {{a, b}, {"append 1 2 16000.000000 1 0102030405060708"}},
      {{std::string("\x00\x00\xc0\x7f", 4)},
       {"append 1 1 16000.000000 1 0000c07f"}},  // NaN unchanged
      {{std::string("\x00\x00\x80\x7f\x01\x02", 6)},
       {"append 1 1 16000.000000 1 0000807f"}},  // EOF, 2 pending
  };
  for (const Framing& c : cases) {
    int status = -1;
    EXPECT_EQ(appendsOf(c.pieces, status), c.appends);
    EXPECT_EQ(status, 0);
  }
}

TEST(Framer, AnySplitGivesTheSameSamples) {
  std::mt19937 random(7);
  std::string stream(4003, '\0');
  for (char& x : stream) x = static_cast<char>(random());
  std::string whole;
  for (int split = 0; split < 3; ++split) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < stream.size();) {
      size_t n = std::min<size_t>(1 + random() % 600, stream.size() - at);
      pieces.push_back(stream.substr(at, n));
      at += n;
    }
    int status = -1;
    std::string joined;
    for (const std::string& line : appendsOf(pieces, status)) {
      joined += line.substr(line.rfind(' ') + 1);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(joined.size(), 4000u * 2);
    if (split == 0) whole = joined;
    EXPECT_EQ(joined, whole);
  }
}

TEST(HearOrder, AudioBeforeAFlushGoesToTheOldRequest) {
  Scripted run = runScripted(
      kHear, {{"tasks", json::parse(R"([[{"after":"samples","n":1,"text":"x","final":true}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));
  run.child->write(std::string(4, '\0'));
  ASSERT_TRUE(run.child->nextLine(10));  // partial
  ASSERT_TRUE(run.child->nextLine(10));  // utterance: generation 2 has begun
  run.child->write(std::string(8, '\0'));
  pause(0.3);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
  std::vector<std::string> order;
  for (const std::string& line : run.trace()) {
    if (line.starts_with("append") || line.starts_with("endAudio") || line.starts_with("cancel") ||
        line.starts_with("newRequest")) {
      order.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"newRequest 1", "append 1", "endAudio 1", "cancel 1",
                                             "newRequest 2", "append 2"}));
}

TEST(HearOrder, AudioWrittenBeforeReadyIsKept) {
  Scripted run = runScripted(kHear, {{"authDelayMs", 400}});
  run.child->write(std::string(4000, '\0'));
  ASSERT_EQ(run.child->nextLine(10)->text, kReady);
  pause(0.5);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
  size_t frames = 0;
  for (const std::string& line : run.trace()) {
    if (line.starts_with("append 1 ")) frames += std::stoul(line.substr(9));
  }
  EXPECT_EQ(frames, 1000u);
}

TEST(HearOrder, RefusedAuthorizationNeverReadsStdin) {
  Scripted run = runScripted(kHear, {{"auth", 2}, {"authDelayMs", 200}});
  run.child->write(std::string(4000, '\0'));
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 3);
  EXPECT_EQ(count(run.trace(), "append"), 0u);
  EXPECT_EQ(count(run.trace(), "newRequest"), 0u);
}

TEST(HearOrder, EndOfInputAtOnceEndsWithZero) {
  for (int delay : {0, 300}) {
    Scripted run = runScripted(kHear, {{"authDelayMs", delay}});
    run.child->closeStdin();
    EXPECT_EQ(run.child->wait(10), 0);
    std::vector<std::string> lines = texts(run.child->lines());
    EXPECT_TRUE(lines.empty() || lines == std::vector<std::string>{kReady});
  }
}

TEST(HearOrder, PendingTranscriptIsNotWrittenAtEndOfInput) {
  Scripted run = runScripted(kHear, {{"tasks", json::parse(R"([[{"text":"pending"}]])")}});
  ASSERT_TRUE(run.child->nextLine(10));
  ASSERT_TRUE(run.child->nextLine(10));
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
  EXPECT_EQ(run.child->lines().size(), 2u);
}

}  // namespace
}  // namespace velmora::testing
