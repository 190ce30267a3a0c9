// velmora-listen with the real recognizer, capturing from a private PulseAudio server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/event.h"
#include "common/testing/audio_files.h"
#include "common/testing/process.h"
#include "common/testing/pulse.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;

// goforward.raw in the given layout, with half a second of silence on either side.
std::vector<float> goForwardAs(int rate, int channels) {
  std::vector<int16_t> samples = padded(goForward().samples, 0.5, 0.5);
  std::vector<float> out;
  double step = 16000.0 / rate;
  for (double t = 0; t < samples.size() - 1; t += step) {
    size_t i = static_cast<size_t>(t);
    double frac = t - i;
    float x = static_cast<float>((samples[i] * (1 - frac) + samples[i + 1] * frac) / 32768.0);
    for (int c = 0; c < channels; ++c) out.push_back(x);
  }
  return out;
}

class ListenPulse : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ListenPulse, DictatesGoForward) {
  auto [rate, channels] = GetParam();
  PulseServer server({rate, channels});
  ASSERT_TRUE(server.running());
  Child child(program("velmora-listen"), {"en-US"}, server.clientEnv());
  std::optional<Line> ready = child.nextLine(10);
  ASSERT_TRUE(ready);
  ASSERT_EQ(ready->text, R"({"ready":true})") << child.err();
  server.speak(goForwardAs(rate, channels));
  child.write("\n");
  EXPECT_EQ(child.wait(10), 0);
  std::vector<Line> lines = child.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(json::parse(lines.back().text), json({{"final", "go forward ten meters"}}));
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(json::parse(lines[i].text).contains("partial")) << lines[i].text;
  }
  EXPECT_EQ(child.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, ListenPulse,
                         ::testing::Values(std::pair{16000, 1}, std::pair{48000, 2}));

TEST(ListenPulse, StdinClosedAtStartStillEndsWithAFinal) {
  // The stop comes before the capture starts; the engine starts all the same.
  PulseServer server({});
  Child child(program("velmora-listen"), {}, server.clientEnv());
  child.closeStdin();
  int status = child.wait(10);
  EXPECT_TRUE(status == 0 || status == 5) << status;  // 5: the recognizer heard nothing
  EXPECT_LT(child.elapsed(), 3.0);
  std::vector<Line> lines = child.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, R"({"final":""})");
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].text, R"({"ready":true})");
}

TEST(ListenPulseFailures, NoSourceMeansNoMicrophone) {
  PulseServer server({.source = false});
  Child child(program("velmora-listen"), {}, server.clientEnv());
  EXPECT_EQ(child.wait(10), 4);
  ASSERT_EQ(child.lines().size(), 1u);
  EXPECT_EQ(child.lines()[0].text, R"({"error":"No microphone found"})");
  EXPECT_EQ(child.err(), "");
}

TEST(ListenPulseFailures, RefusedClientMeansMicrophoneOff) {
  // The server admits its own user without a cookie, so the client runs as another one.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
  PulseServer server({.anonymous = false});
  Child child("/usr/bin/setpriv",
              {"--reuid=65534", "--regid=65534", "--clear-groups", program("velmora-listen")},
              server.clientEnv());
  EXPECT_EQ(child.wait(10), 3);
  ASSERT_EQ(child.lines().size(), 1u);
  EXPECT_EQ(json::parse(child.lines()[0].text), json({{"error", kMicOff}, {"perm", "mic"}}));
  EXPECT_EQ(child.err(), "");
}

TEST(ListenPulseFailures, NoServerMeansNoMicrophone) {
  Child child(program("velmora-listen"), {},
              {"PULSE_SERVER=unix:/nonexistent/native", "HOME=/nonexistent"});
  EXPECT_EQ(child.wait(10), 4);
  ASSERT_EQ(child.lines().size(), 1u);
  EXPECT_EQ(child.lines()[0].text, R"({"error":"No microphone found"})");
  EXPECT_EQ(child.err(), "");
}

}  // namespace
}  // namespace velmora::testing
