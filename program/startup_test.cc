// Start-up and the authorisation gate, through both scripted programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "base/event.h"
#include "testing/scripted_program.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;

const char* const kPrograms[] = {"velmora-hear-scripted", "velmora-listen-scripted"};

TEST(StartUp, NoRecognizerAtAllEndsWithTwo) {
  for (const char* name : kPrograms) {
    // No locale matches and there is no default, so both lookups in startUp come back empty.
    Scripted run = runScripted(name, {{"locales", json::array()}, {"defaultRecognizer", false}});
    EXPECT_EQ(run.child->wait(10), 2) << name;
    EXPECT_EQ(texts(run.child->lines()),
              std::vector<std::string>{
                  R"({"error":"Speech recognition is not available for this language"})"});
    // The recognizer check comes before the authorisation gate, so a missing recognizer must end
    // the run without any request.
    EXPECT_EQ(count(run.trace(), "requestAuthorization"), 0u);
    EXPECT_EQ(run.child->err(), "");
  }
}

TEST(StartUp, RefusedAuthorizationEndsWithThree) {
  for (const char* name : kPrograms) {
    // Each of these values must count as a refusal, since the gate lets only kAuthorized through.
    for (long status : {0, 1, 2, 4}) {
      Scripted run = runScripted(name, {{"auth", status}});
      EXPECT_EQ(run.child->wait(10), 3) << name << " " << status;
      std::vector<Line> lines = run.child->lines();
      ASSERT_EQ(lines.size(), 1u) << name << " " << status;
      // Comparing parsed JSON leaves the order of the keys free; the single-line check above rules
      // out further events.
      EXPECT_EQ(json::parse(lines[0].text), (json{{"error", kSpeechOff}, {"perm", "speech"}}));
      EXPECT_EQ(run.child->err(), "");
    }
  }
}

struct LocaleCase {
  const char* program;
  std::vector<std::string> args;
  std::vector<std::string> expected;  // the recognizer calls, in order
};

TEST(StartUp, LocaleChoice) {
  // Refusing authorisation stops each run right after the recognizer is chosen, which gives the
  // expected status 3, one error line and one request.
  const json onlyEnglish = {{"locales", {"en-US"}}, {"auth", 0}};
  // With no argument and LC_ALL set to de_DE.UTF-8, velmora-hear still asks for en-US while
  // velmora-listen asks for de_DE, without the encoding suffix. Only the first argument counts, so
  // xx-YY after en-US is ignored. An empty argument is looked up as it stands, which leaves the
  // trailing space in the expected call.
  const LocaleCase cases[] = {
      {"velmora-hear-scripted", {}, {"recognizerForLocale en-US"}},
      {"velmora-listen-scripted", {}, {"recognizerForLocale de_DE", "defaultRecognizer"}},
      {"velmora-hear-scripted", {"en-US", "xx-YY"}, {"recognizerForLocale en-US"}},
      {"velmora-hear-scripted", {"xx-YY"}, {"recognizerForLocale xx-YY", "defaultRecognizer"}},
      {"velmora-listen-scripted", {""}, {"recognizerForLocale ", "defaultRecognizer"}},
  };
  for (const LocaleCase& c : cases) {
    Scripted run = runScripted(c.program, onlyEnglish, c.args, {"LC_ALL=de_DE.UTF-8"});
    EXPECT_EQ(run.child->wait(10), 3);  // got past start-up, silently
    std::vector<std::string> calls;
    for (const std::string& line : run.trace()) {
      if (line.starts_with("recognizerForLocale") || line.starts_with("defaultRecognizer")) {
        calls.push_back(line);
      }
    }
    EXPECT_EQ(calls, c.expected) << c.program;
    EXPECT_EQ(run.child->lines().size(), 1u);
    EXPECT_EQ(count(run.trace(), "requestAuthorization"), 1u);
  }
}

TEST(StartUp, RealProgramsWithoutAModelEndWithTwo) {
  // Both lookups have to miss: xx-YY is the requested locale, and the environment decides what the
  // default recognizer is for.
  for (const char* name : {"velmora-hear", "velmora-listen"}) {
    // Zulu: no installed model knows it.
    Child child(program(name), {"xx-YY"}, {"LANG=zu_ZA.UTF-8", "LC_ALL=zu_ZA.UTF-8"});
    EXPECT_EQ(child.wait(10), 2) << name;
    std::vector<std::string> expected = {json{{"error", kNoRecognizer}}.dump()};
    EXPECT_EQ(texts(child.lines()), expected);
    EXPECT_EQ(child.err(), "");
  }
}

TEST(StartUp, RealProgramsFallBackToTheCurrentLocale) {
  // No model for xx-YY, but one for the current locale: velmora-hear goes on.
  Child child(program("velmora-hear"), {"xx-YY"}, {"LC_ALL=en_GB.UTF-8"});
  std::optional<Line> line = child.nextLine(10);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, R"({"ready":true})");
  // End of input is what lets velmora-hear finish, and status 0 shows that it ended normally after
  // falling back.
  child.closeStdin();
  EXPECT_EQ(child.wait(10), 0);
}

struct InfoCase {
  std::vector<std::string> args;
  std::string firstLine;  // of stdout; empty: the arguments are a locale
};

TEST(StartUp, HelpAndVersionAnswerBeforeAnythingStarts) {
  // The last four cases are near misses: matching is case-sensitive and needs the dashes, and
  // --help followed by en-US makes argc 3, so it is no longer the only argument.
  const InfoCase cases[] = {
      {{"--help"}, "usage: NAME [locale]"},
      {{"-h"}, "usage: NAME [locale]"},
      {{"--version"}, "NAME 0.6.0"},
      {{"-V"}, "NAME 0.6.0"},
      {{"-v"}, ""},
      {{"help"}, ""},
      {{"--help", "en-US"}, ""},
      {{"--Version"}, ""},
  };
  for (const char* name : {"velmora-hear", "velmora-listen"}) {
    for (const InfoCase& c : cases) {
      Scripted run = runScripted(std::string(name) + "-scripted", {{"auth", 0}}, c.args);
      // Refused authorisation tells the two outcomes apart: an answered option exits with 0 before
      // the gate, while an argument taken as a locale reaches it and exits with 3.
      EXPECT_EQ(run.child->wait(10), c.firstLine.empty() ? 3 : 0) << name << " " << c.args[0];
      std::vector<std::string> lines = texts(run.child->lines());
      if (c.firstLine.empty()) {
        // The unmatched option must arrive unchanged as the requested locale; for --help with
        // en-US the trace holds "recognizerForLocale --help".
        EXPECT_EQ(count(run.trace(), "recognizerForLocale " + c.args[0]), 1u);
        continue;
      }
      // The printed name has no "-scripted" suffix although the binary run here has one.
      std::string first = c.firstLine;
      first.replace(first.find("NAME"), 4, name);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], first);
      // The message is evaluated only on failure, so an empty trace is never indexed.
      EXPECT_TRUE(run.trace().empty()) << "started: " << run.trace()[0];
    }
  }
}

// Runs a scripted program with the descriptor closed and the others on files; the exit status.
int runWithClosed(const char* name, int closed, const std::string& trace) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd == closed) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      // Opens /dev/null at exactly this number in the child, so a descriptor closed earlier in the
      // loop stays closed.
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    }
  }
  pid_t pid = spawn({program(name)}, {"VELMORA_SCENARIO={}", "VELMORA_TRACE=" + trace}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn gives -1, which cannot pass for the expected status 0.
  return pid > 0 ? waitForExit(pid, 10) : -1;
}

// The trace file plays the part of a file opened later. With stdout closed and nothing put in its
// place, the trace could receive number 1, and event lines, which start with "{", would land among
// the trace lines.
TEST(StartUp, ClosedStandardDescriptorsAreNotReused) {
  for (const char* name : kPrograms) {
    for (int closed : {0, 1, 2}) {
      std::string trace = tempPath("trace");
      // Stdin on /dev/null, or closed: both end at once (listen: after its grace delay).
      EXPECT_EQ(runWithClosed(name, closed, trace), 0) << name << " fd " << closed;
      for (const std::string& line : readLines(trace)) {
        EXPECT_FALSE(line.starts_with("{")) << name << " fd " << closed << ": an event line "
                                            << "went into the trace file: " << line;
      }
      std::remove(trace.c_str());
    }
  }
}

}  // namespace
}  // namespace velmora::testing
