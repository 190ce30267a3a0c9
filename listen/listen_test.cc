// velmora-listen through its scripted variant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/event.h"
#include "testing/scripted_program.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;
constexpr char kListen[] = "velmora-listen-scripted";
constexpr char kReady[] = R"({"ready":true})";

// A microphone that delivers 1024-frame buffers every 10 ms for about a second.
json mic() { return {{"rate", 16000}, {"channels", 1}, {"buffers", 100}, {"periodMs", 10}}; }

struct Dictation {
  const char* name;
  const char* tasks;
  std::vector<std::string> lines;
  int status;
};
void PrintTo(const Dictation& c, std::ostream* os) { *os << c.name; }

class Dictate : public ::testing::TestWithParam<Dictation> {};

TEST_P(Dictate, PartialsThenOneFinal) {
  const Dictation& c = GetParam();
  Scripted run = runScripted(kListen, {{"mic", mic()}, {"tasks", json::parse(c.tasks)}});
  EXPECT_EQ(run.child->wait(10), c.status);
  EXPECT_EQ(texts(run.child->lines()), c.lines);
  EXPECT_EQ(run.child->err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Listen, Dictate,
    ::testing::Values(
        Dictation{"repeatedAndLongerPartials",
                  R"([[{"text":"go"},{"text":"go"},{"text":"go forward"},
                       {"after":"samples","n":2048,"text":"go forward ten","final":true}]])",
                  {kReady, R"({"partial":"go"})", R"({"partial":"go"})",
                   R"({"partial":"go forward"})", R"({"final":"go forward ten"})"},
                  0},
        Dictation{
            "finalFirst", R"([[{"text":"hi","final":true}]])", {kReady, R"({"final":"hi"})"}, 0},
        Dictation{"emptyFinal", R"([[{"text":"","final":true}]])", {kReady, R"({"final":""})"}, 0},
        Dictation{"errorBeforeAnyResult", R"([[{"error":true}]])", {kReady, R"({"final":""})"}, 5},
        Dictation{"errorAfterText",
                  R"([[{"text":"abc"},{"error":true}]])",
                  {kReady, R"({"partial":"abc"})", R"({"final":"abc"})"},
                  0},
        Dictation{"emptyPartialEmptiesTheTranscript",
                  R"([[{"text":"abc"},{"text":""},{"error":true}]])",
                  {kReady, R"({"partial":"abc"})", R"({"partial":""})", R"({"final":""})"},
                  5},
        Dictation{"resultBesideAnErrorCounts",
                  R"([[{"text":"x","error":true},{"text":"x","final":true}]])",
                  {kReady, R"({"partial":"x"})", R"({"final":"x"})"},
                  0},
        Dictation{"neitherChangesNothing",
                  R"([[{},{"text":"y","final":true}]])",
                  {kReady, R"({"final":"y"})"},
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaptureFailure {
  const char* name;
  json mic;
  std::string line;
  int status;
  size_t taps;  // tap installations expected
};
void PrintTo(const CaptureFailure& c, std::ostream* os) { *os << c.name; }

class Capture : public ::testing::TestWithParam<CaptureFailure> {};

TEST_P(Capture, FailsWithoutReady) {
  const CaptureFailure& c = GetParam();
  Scripted run = runScripted(kListen, {{"mic", c.mic}});
  EXPECT_EQ(run.child->wait(10), c.status);
  std::vector<std::string> lines = texts(run.child->lines());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0]), json::parse(c.line));
  std::vector<std::string> trace = run.trace();
  EXPECT_EQ(count(trace, "installTapOnBus"), c.taps);
  EXPECT_EQ(count(trace, "recognitionTask"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Listen, Capture,
    ::testing::Values(
        CaptureFailure{"microphoneRefused",
                       {{"access", false}},
                       json{{"error", kMicOff}, {"perm", "mic"}}.dump(),
                       3,
                       0},
        CaptureFailure{"rateZero", {{"rate", 0}}, R"({"error":"No microphone found"})", 4, 0},
        CaptureFailure{
            "rateNegative", {{"rate", -8000}}, R"({"error":"No microphone found"})", 4, 0},
        CaptureFailure{"rateNaN", {{"rate", "nan"}}, R"({"error":"No microphone found"})", 4, 0},
        CaptureFailure{
            "noChannels", {{"channels", 0}}, R"({"error":"Could not start the microphone"})", 4, 1},
        CaptureFailure{"engineDoesNotStart",
                       {{"start", false}},
                       R"({"error":"Could not start the microphone"})",
                       4,
                       1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListenCapture, TapInTheInputFormatThenReadyThenTask) {
  json stereo = {{"rate", 48000}, {"channels", 2}, {"buffers", 3}, {"periodMs", 5}};
  Scripted run = runScripted(kListen, {{"mic", stereo}});
  ASSERT_EQ(run.child->nextLine(10)->text, kReady);
  pause(0.2);
  run.child->closeStdin();
  EXPECT_EQ(run.child->wait(10), 0);
  EXPECT_EQ(texts(run.child->lines()), (std::vector<std::string>{kReady, R"({"final":""})"}));
  // Buffers may reach the request as soon as the engine runs, before the task exists.
  std::vector<std::string> order;
  size_t start = 0, firstAppend = 0;
  for (const std::string& line : run.trace()) {
    if (line.starts_with("append 1")) {
      if (!firstAppend) firstAppend = order.size();
      continue;
    }
    for (const char* call :
         {"requestAuthorization", "requestMicrophoneAccess", "outputFormatForBus 0",
          "installTapOnBus", "prepare", "start", "recognitionTask", "stop", "endAudio"}) {
      if (line.starts_with(call)) order.push_back(call);
    }
    if (line == "start") start = order.size();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"requestAuthorization", "requestMicrophoneAccess",
                                             "outputFormatForBus 0", "installTapOnBus", "prepare",
                                             "start", "recognitionTask", "stop", "endAudio"}));
  EXPECT_GE(firstAppend, start);
  EXPECT_EQ(count(run.trace(), "installTapOnBus 0 1024 48000.000000 2"), 1u);
  EXPECT_EQ(count(run.trace(), "append 1 1024 48000.000000 2"), 3u);
}

struct Trigger {
  const char* name;
  std::string input;  // written to stdin, which then stays open; "EOF": closed at once
  json scenario;
  std::vector<std::string> lines;
  int status;
  double within;  // seconds from start to exit, at most
};
void PrintTo(const Trigger& c, std::ostream* os) { *os << c.name; }

class Stop : public ::testing::TestWithParam<Trigger> {};

TEST_P(Stop, EndsTheDictation) {
  const Trigger& c = GetParam();
  json scenario = c.scenario;
  if (!scenario.contains("mic")) scenario["mic"] = mic();
  Scripted run = runScripted(kListen, scenario);
  if (c.input == "EOF") {
    run.child->closeStdin();
  } else {
    run.child->write(c.input);
  }
  EXPECT_EQ(run.child->wait(10), c.status);
  EXPECT_LT(run.child->elapsed(), c.within);
  EXPECT_EQ(texts(run.child->lines()), c.lines);
  std::vector<std::string> trace = run.trace();
  EXPECT_EQ(count(trace, "endAudio"), 1u) << "one stop sequence";
  // Capture is off at the end, also when the stop came before the engine started.
  auto capturing = std::find(trace.rbegin(), trace.rend(), "capturing");
  EXPECT_TRUE(capturing == trace.rend() ||
              std::find(trace.rbegin(), capturing, "stop") != capturing)
      << "capture stayed on";
  EXPECT_EQ(count(run.trace(), "setRequiresOnDeviceRecognition"),
            scenario.value("onDevice", true) ? 1u : 0u);
  EXPECT_EQ(run.child->err(), "");
}

const json kNoResults = json::object();

INSTANTIATE_TEST_SUITE_P(
    Listen, Stop,
    ::testing::Values(
        Trigger{"endOfInputAtStart", "EOF", kNoResults, {kReady, R"({"final":""})"}, 0, 3.0},
        Trigger{"emptyLine", "\n", kNoResults, {kReady, R"({"final":""})"}, 0, 3.0},
        Trigger{"lineOfText",
                "stop now\nand more\n\n",
                kNoResults,
                {kReady, R"({"final":""})"},
                0,
                3.0},
        Trigger{"finalDuringGrace",
                "\n",
                {{"tasks", json::parse(R"([[{"text":"go"},{"after":"endAudio"},
                    {"after":"delay","ms":300,"text":"go on","final":true}]])")}},
                {kReady, R"({"partial":"go"})", R"({"final":"go on"})"},
                0,
                1.5},
        Trigger{"errorDuringGraceWithoutText",
                "\n",
                {{"tasks", json::parse(R"([[{"after":"endAudio"},
                    {"after":"delay","ms":300,"error":true}]])")}},
                {kReady, R"({"final":""})"},
                5,
                1.5},
        Trigger{"permissionsStillOpen",
                "EOF",
                {{"mic", {{"accessDelayMs", 4000}}}},
                {R"({"final":""})"},
                0,
                3.0},
        Trigger{
            "noOnDeviceSupport", "\n", {{"onDevice", false}}, {kReady, R"({"final":""})"}, 0, 3.0},
        // A sound server that does not answer holds the capture start, not the grace delay.
        Trigger{"stopWhileTheStartIsHeld",
                "\n",
                {{"mic", {{"rate", 16000}, {"channels", 1}, {"startMs", 5000}}}},
                {R"({"final":""})"},
                0,
                3.0},
        // Capture lost after 20 buffers (0.2 s), stdin open: a stop with the text so far.
        Trigger{"captureLost",
                "",
                {{"mic", {{"rate", 16000}, {"channels", 1}, {"buffers", 100}, {"lostAfter", 20}}},
                 {"tasks", json::parse(R"([[{"after":"samples","n":10240,"text":"go"}]])")}},
                {kReady, R"({"partial":"go"})", R"({"final":"go"})"},
                0,
                3.5}),
    [](const auto& info) { return std::string(info.param.name); });

struct Lagging {
  const char* name;
  json hearing;  // how the recognizer hears: "loadMs", "lagMs", "speed", "endDecodeMs"
  std::vector<std::string> lines;
  double least, most;  // seconds from the stop to the exit
};
void PrintTo(const Lagging& c, std::ostream* os) { *os << c.name; }

class Grace : public ::testing::TestWithParam<Lagging> {};

// 6.4 s of audio captured in the first second; the recognizer hears "go" after 1 s of it and
// the whole command after 3 s. The grace counts only once it has heard everything, or from
// when it stopped making progress; one still loading its model is waited for up to 15 s.
TEST_P(Grace, CountsFromTheRecognizersLastProgress) {
  const Lagging& c = GetParam();
  json scenario = c.hearing;
  scenario["mic"] = mic();
  scenario["tasks"] = json::parse(R"([[{"after":"samples","n":16000,"text":"go"},
      {"after":"samples","n":48000,"text":"go forward ten meters"}]])");
  Scripted run = runScripted(kListen, scenario);
  ASSERT_TRUE(run.child->nextLine(10));
  pause(1.2);  // capture is over
  run.child->write("\n");
  double stop = run.child->elapsed();
  EXPECT_EQ(run.child->wait(20), 0);
  EXPECT_EQ(texts(run.child->lines()), c.lines);
  EXPECT_GT(run.child->elapsed() - stop, c.least);
  EXPECT_LT(run.child->elapsed() - stop, c.most);
}

INSTANTIATE_TEST_SUITE_P(
    Listen, Grace,
    ::testing::Values(
        Lagging{"behindAtTheStop",
                {{"lagMs", 3000}},
                {kReady, R"({"partial":"go"})", R"({"partial":"go forward ten meters"})",
                 R"({"final":"go forward ten meters"})"},
                3.5,
                10},
        Lagging{"loadingLongAfterTheStop",
                {{"loadMs", 5000}},
                {kReady, R"({"partial":"go"})", R"({"partial":"go forward ten meters"})",
                 R"({"final":"go forward ten meters"})"},
                4.5,
                10},
        // A decode of 4 s under way at the stop is waited for, as a model still loading.
        Lagging{"decodingLongAfterTheStop",
                {{"speed", 2.0}, {"endDecodeMs", 4000}},
                {kReady, R"({"partial":"go"})", R"({"partial":"go forward ten meters"})",
                 R"({"final":"go forward ten meters"})"},
                5.5,
                12},
        // One slice heard, then none: 2 s after the stop.
        Lagging{"stalledAfterItStarted", {{"speed", 0.001}}, {kReady, R"({"final":""})"}, 1.9, 3.5},
        Lagging{"neverStarts", {{"lagMs", 600000}}, {kReady, R"({"final":""})"}, 14.5, 16.5}),
    [](const auto& info) { return std::string(info.param.name); });

// A parent that leaves stdout unread for 10 s while 100 KB of partials wait: the recognizer
// goes on, and the final carries its last words.
TEST(ListenOutput, AParentThatDoesNotReadLosesNoWord) {
  json steps = json::array();
  for (int i = 0; i < 100; ++i) steps.push_back({{"text", std::string(1000, 'a' + i % 26)}});
  steps.push_back({{"after", "samples"}, {"n", 16000}, {"text", "the last words"}});
  int out[2], in[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  json scenario = {{"mic", mic()}, {"tasks", {steps}}};
  pid_t pid = spawn({program(kListen)}, {"VELMORA_SCENARIO=" + scenario.dump()}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_GT(pid, 0);
  close(in[0]);
  close(out[1]);
  pause(1.2);
  close(in[1]);  // the stop
  pause(10);
  std::string text;
  char chunk[65536];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  close(out[0]);
  EXPECT_EQ(waitForExit(pid, 10), 0);
  ASSERT_FALSE(text.empty());
  text.pop_back();
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), R"({"final":"the last words"})");
}

TEST(ListenStop, FinalResultAsTheGraceDelayEndsGivesOneFinal) {
  for (int ms : {1990, 2000, 2010}) {
    json tasks = {{{{"after", "endAudio"}},
                   {{"after", "delay"}, {"ms", ms}, {"text", "late"}, {"final", true}}}};
    Scripted run = runScripted(kListen, {{"mic", mic()}, {"tasks", tasks}});
    run.child->write("\n");
    EXPECT_EQ(run.child->wait(10), 0);
    std::vector<std::string> lines = texts(run.child->lines());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1] == R"({"final":"late"})" || lines[1] == R"({"final":""})") << lines[1];
  }
}

// A capture start that fails just as the grace after a stop ends (stdin closed at once, the
// sound server answering after about 2 s): whichever comes first ends the dictation, with
// exactly one line and its own status.
TEST(ListenEnd, OneEndingWhicheverWinsTheRace) {
  std::vector<Scripted> runs;
  for (int ms = 1970; ms < 2030; ++ms) {
    runs.push_back(runScripted(kListen, {{"mic", {{"start", false}, {"startMs", ms}}}}));
    runs.back().child->closeStdin();
  }
  for (Scripted& run : runs) {
    int status = run.child->wait(10);
    std::vector<std::string> lines = texts(run.child->lines());
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    if (lines[0] == R"({"final":""})") {
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_EQ(lines[0], R"({"error":"Could not start the microphone"})");
      EXPECT_EQ(status, 4);
    }
  }
}

// Capture lost just before, as or just after the recognizer's final result comes (its last
// 1024-frame buffer the 20th): one final line, the result's or the text so far, exit 0.
TEST(ListenEnd, ALostCaptureAndAFinalResultEndOnce) {
  const json tasks = json::parse(R"([[{"after":"samples","n":10240,"text":"go"},
      {"after":"samples","n":20480,"text":"go on","final":true}]])");
  std::vector<Scripted> runs;
  for (int copy = 0; copy < 8; ++copy) {
    for (int lost : {19, 20, 21}) {
      json mic = {{"rate", 16000}, {"channels", 1}, {"buffers", 100}, {"lostAfter", lost}};
      runs.push_back(runScripted(kListen, {{"mic", mic}, {"tasks", tasks}}));
    }
  }
  for (Scripted& run : runs) {
    EXPECT_EQ(run.child->wait(10), 0);
    std::vector<std::string> lines = texts(run.child->lines());
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], R"({"partial":"go"})");
    EXPECT_TRUE(lines[2] == R"({"final":"go on"})" || lines[2] == R"({"final":"go"})") << lines[2];
    EXPECT_LE(count(run.trace(), "endAudio"), 1u);
  }
}

}  // namespace
}  // namespace velmora::testing
