/*
 * Checks the JSON text of events and the lines that reach stdout. The first tests call serialise
 * directly and compare its text, or the parsed value where key order may vary. The Out tests go
 * through the process-wide writer thread, so captureStdout swaps descriptor 1 for a pipe, runs the
 * test's body on another thread and drains the writer before it restores the descriptor.
 */
#include "base/event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora {
namespace {

TEST(Value, TextStaysText) {
  // A string literal must not turn into the boolean.
  EXPECT_EQ(Value("speech").index(), 0u);
  EXPECT_EQ(Value(true).index(), 1u);
}

struct Exact {
  Event event;
  std::string line;
};

TEST(Serialise, CatalogueAsExactText) {
  // One key each, so the text has a single possible form and can be compared byte for byte.
  const Exact cases[] = {
      {{{"ready", true}}, R"({"ready":true})"},
      {{{"partial", "go for"}}, R"({"partial":"go for"})"},
      {{{"utterance", "go forward"}}, R"({"utterance":"go forward"})"},
      {{{"final", ""}}, R"({"final":""})"},
      {{{"error", kNoRecognizer}},
       R"({"error":"Speech recognition is not available for this language"})"},
      {{{"error", kNoMicrophone}}, R"({"error":"No microphone found"})"},
      {{{"error", kMicStartFailed}}, R"({"error":"Could not start the microphone"})"},
      {{{"partial", "a\"b\\c\td\ne\rf"}}, R"({"partial":"a\"b\\c\td\ne\rf"})"},
      {{{"partial", "\x01"}}, R"({"partial":"\u0001"})"},
  };
  for (const Exact& c : cases) {
    std::string line;
    ASSERT_TRUE(serialise(c.event, line));
    EXPECT_EQ(line, c.line);
  }
}

TEST(Serialise, PermissionErrorsReadBackWhateverTheOrder) {
  for (auto [text, perm] : {std::pair{kSpeechOff, "speech"}, std::pair{kMicOff, "mic"}}) {
    std::string line;
    ASSERT_TRUE(serialise({{"error", text}, {"perm", perm}}, line));
    auto back = nlohmann::json::parse(line);
    EXPECT_EQ(back, (nlohmann::json{{"perm", perm}, {"error", text}}));
  }
}

TEST(Serialise, NonAsciiRoundTrips) {
  const std::string text = "Grüße, 東京, café, 🙂";
  std::string line;
  ASSERT_TRUE(serialise({{"utterance", text}}, line));
  EXPECT_EQ(nlohmann::json::parse(line)["utterance"], text);
}

TEST(Serialise, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A \xc3 cut off by the end gives one U+FFFD; \xe9 gives one and leaves the space after it
  // intact; the surrogate's three bytes give one each, as \xa0 may not follow \xed.
  struct Case {
    const char* bytes;
    const char* written;
  } cases[] = {{"\xff", "\xef\xbf\xbd"},
               {"ab\xc3", "ab\xef\xbf\xbd"},
               {"caf\xe9 ok", "caf\xef\xbf\xbd ok"},                       // Latin-1
               {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}};  // a lone surrogate
  for (const Case& c : cases) {
    std::string line;
    ASSERT_TRUE(serialise({{"partial", c.bytes}}, line)) << c.bytes;
    EXPECT_EQ(nlohmann::json::parse(line)["partial"], c.written) << c.bytes;
  }
}

// Runs body with stdout redirected into a pipe and returns what it wrote. The pipe is read
// from once unreadUntil returns, while body goes on.
template <typename Body, typename Wait>
std::string captureStdout(Body body, Wait unreadUntil) {
  // Text buffered before the swap still belongs to the real stdout, not to the pipe.
  std::fflush(stdout);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(1);
  dup2(fds[1], 1);
  // Descriptor 1 is now the only write end, on which the reader's end of file depends.
  close(fds[1]);
  // The writer thread does not flush, so line buffering must push each line into the pipe at its
  // line feed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::thread writer(body);
  unreadUntil();
  std::string text;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  });
  writer.join();
  // The body's end proves only that its lines were queued; any still unwritten would go to the
  // restored stdout.
  drainOutput();
  std::fflush(stdout);
  // Closes the pipe's last write end, so read returns 0. It must come before reader.join, which
  // would otherwise wait for ever.
  dup2(saved, 1);
  close(saved);
  reader.join();
  close(fds[0]);
  return text;
}

template <typename Body>
std::string captureStdout(Body body) {
  return captureStdout(body, [] {});
}

TEST(Out, WritesOneLineEach) {
  std::string text = captureStdout([] {
    out({{"ready", true}});
    out({{"partial", "\xff"}});
    out({{"final", "two\nlines"}});
  });
  EXPECT_EQ(text,
            "{\"ready\":true}\n{\"partial\":\"\xef\xbf\xbd\"}\n{\"final\":\"two\\nlines\"}\n");
}

TEST(Out, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8, kLines = 500;
  std::string text = captureStdout([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // A letter and a length for each thread, from 200 times 'a' to 550 times 'h': a word with
        // two letters in it is a mix of two lines.
        std::string word(200 + t * 50, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) out({{"partial", word}});
      });
    }
    for (std::thread& t : threads) t.join();
  });
  size_t count = 0;
  for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
    auto line = nlohmann::json::parse(text.substr(at, next - at));
    std::string word = line["partial"];
    ASSERT_EQ(word.find_first_not_of(word[0]), std::string::npos);
    ++count;
  }
  EXPECT_EQ(count, size_t{kThreads * kLines});
}

// A parent that stops reading: out waits once 8 MiB of lines wait unwritten, and goes on once
// the parent reads again, losing and reordering nothing.
TEST(Out, WaitsAtItsBoundThenResumesLosingNothing) {
  // With its number and JSON framing a line is slightly longer than this, and 12 MiB makes 192
  // lines, well past the 8 MiB bound.
  constexpr size_t kText = 64 << 10;
  constexpr int kLines = 12 << 20 >> 16;  // 12 MiB
  std::atomic<int> handed = 0;
  int waitingAt = 0;
  std::string text = captureStdout(
      [&] {
        for (int i = 0; i < kLines; ++i) {
          out({{"partial", std::to_string(i) + " " + std::string(kText, 'x')}});
          ++handed;
        }
      },
      [&] {  // until out has waited half a second without a line more (ten seconds at most)
        // Starting seen at -1 forces a first look even while handed is 0.
        for (int look = 0, seen = -1; look < 20 && handed != seen; ++look) {
          seen = handed;
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        waitingAt = handed;
      });
  // The bound, the line being written and the pipe's 64 KiB: about 129 lines of 64 KiB.
  EXPECT_GE(waitingAt, 125);
  // Without the bound all 192 lines would have been handed on by now; the lower limit catches a
  // wait that begins too early.
  EXPECT_LE(waitingAt, 135);
  int count = 0;
  for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
    std::string partial = nlohmann::json::parse(text.substr(at, next - at))["partial"];
    // The number before the space must equal the count of lines read so far, so a gap, a repeat or
    // a swap fails at once.
    ASSERT_EQ(partial.substr(0, partial.find(' ')), std::to_string(count)) << "lost or reordered";
    ++count;
  }
  EXPECT_EQ(count, kLines);
}

}  // namespace
}  // namespace velmora
