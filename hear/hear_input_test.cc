// velmora-hear with the real recognizer on hostile input: odd sample values and byte counts,
// odd kinds of stdin, a parent that stops reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "testing/audio_files.h"
#include "testing/process.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;

// Every line is one of the events velmora-hear writes.
void expectCatalogueLines(const std::vector<Line>& lines, const std::string& name) {
  for (const Line& line : lines) {
    json event = json::parse(line.text, nullptr, false);
    bool known = event.is_object() && event.size() == 1 &&
                 (event.value("ready", false) ||
                  (event.contains("partial") && event["partial"].is_string()) ||
                  (event.contains("utterance") && event["utterance"].is_string()));
    EXPECT_TRUE(known) << name << ": " << line.text;
  }
}

std::string samples(size_t n, float (*value)(size_t i)) {
  std::string bytes(n * 4, '\0');
  for (size_t i = 0; i < n; ++i) {
    float x = value(i);
    std::memcpy(bytes.data() + i * 4, &x, 4);
  }
  return bytes;
}

std::string garbage(size_t n) {
  std::mt19937 random(3);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

struct Hostile {
  const char* name;
  std::string bytes;
};

TEST(HearInput, HostileSamplesGiveOnlyCatalogueLines) {
  constexpr size_t kTwoSeconds = 32000;
  const Hostile cases[] = {
      {"garbage", garbage(kTwoSeconds * 4)},
      {"NaN", samples(kTwoSeconds, [](size_t) { return std::numeric_limits<float>::quiet_NaN(); })},
      {"+inf", samples(kTwoSeconds, [](size_t) { return std::numeric_limits<float>::infinity(); })},
      {"-inf",
       samples(kTwoSeconds, [](size_t) { return -std::numeric_limits<float>::infinity(); })},
      {"1e30", samples(kTwoSeconds, [](size_t i) { return i % 2 ? 1e30f : -1e30f; })},
      {"denormals", samples(kTwoSeconds, [](size_t i) { return (i % 3) * 1e-40f; })},
      {"DC offset", samples(kTwoSeconds, [](size_t) { return 0.5f; })},
      {"clipped square", samples(kTwoSeconds, [](size_t i) { return i / 40 % 2 ? 1.0f : -1.0f; })},
      {"1 byte", "\x01"},
      {"2 bytes", "\x01\x02"},
      {"3 bytes", "\x01\x02\x03"},
  };
  for (const Hostile& c : cases) {
    Child child(program("velmora-hear"), {});
    ASSERT_TRUE(child.nextLine(10)) << c.name;
    child.write(c.bytes);
    pause(0.5);
    child.closeStdin();
    EXPECT_EQ(child.wait(30), 0) << c.name;
    EXPECT_EQ(child.err(), "") << c.name;
    expectCatalogueLines(child.lines(), c.name);
  }
}

// Runs velmora-hear with stdin from in and stdout into out (or a pipe whose reader is closed at
// once), SIGPIPE at its default or as this process has it; the exit status, 128 + signal, or
// -1 after the timeout.
int runHear(const std::string& in, const std::string& out, bool defaultPipeSignal) {
  int pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  if (out.empty()) {
    if (pipe2(pipe, O_CLOEXEC) != 0) return -2;
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  if (defaultPipeSignal) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argv{program("velmora-hear")};
  std::vector<char*> args{argv[0].data(), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipe[0] >= 0) close(pipe[0]);  // the parent stops reading at once
  if (pipe[1] >= 0) close(pipe[1]);
  if (spawned != 0) return -2;
  return waitForExit(pid, 30);
}

TEST(HearInput, OddKindsOfStdinEndWithZero) {
  std::string file = tempPath("speech.f32"), out = tempPath("out");
  std::ofstream(file) << floatBytes(padded(goForward().samples, 0.2, 0.2));
  for (const std::string& in : {std::string("/dev/null"), file}) {
    EXPECT_EQ(runHear(in, out, true), 0) << in;
    for (const std::string& line : readLines(out)) {
      EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << in << ": " << line;
    }
  }
  std::remove(file.c_str());
  std::remove(out.c_str());
}

TEST(HearInput, AParentThatClosesStdoutEndsIt) {
  // The default broken-pipe handling ends it at the first line; with the signal ignored (as
  // a parent may leave it), the writes fail and the end of input still ends it.
  signal(SIGPIPE, SIG_IGN);  // inherited by a child, unless spawned with the default
  EXPECT_EQ(runHear("/dev/zero", "", true), 128 + SIGPIPE);
  EXPECT_EQ(runHear("/dev/null", "", false), 0);
}

}  // namespace
}  // namespace velmora::testing
