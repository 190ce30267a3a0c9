// velmora-listen with the real recognizer, capturing from private sound servers: PulseAudio,
// and PipeWire through its PulseAudio service.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "base/event.h"
#include "testing/audio_files.h"
#include "testing/load.h"
#include "testing/process.h"
#include "testing/sound_server.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;
constexpr char kReady[] = R"({"ready":true})";
constexpr char kNoMic[] = R"({"error":"No microphone found"})";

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

std::string finalOf(const std::vector<Line>& lines) {
  if (lines.empty()) return "<no line>";
  json last = json::parse(lines.back().text);
  return last.contains("final") ? last["final"].get<std::string>() : "<" + lines.back().text + ">";
}

class OnServer : public ::testing::TestWithParam<ServerKind> {
 protected:
  std::unique_ptr<SoundServer> start(SoundServer::Options options) {
    auto server = std::make_unique<SoundServer>(GetParam(), options);
    EXPECT_TRUE(server->running()) << nameOf(GetParam()) << " did not start";
    return server;
  }
};

TEST_P(OnServer, DictatesGoForwardInEitherLayout) {
  for (auto [rate, channels] : {std::pair{16000, 1}, std::pair{48000, 2}}) {
    auto server = start({rate, channels});
    Child child(program("velmora-listen"), {"en-US"}, server->clientEnv());
    std::optional<Line> ready = child.nextLine(10);
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->text, kReady) << child.err();
    server->speak(goForwardAs(rate, channels));
    child.write("\n");
    EXPECT_EQ(child.wait(10), 0);
    std::vector<Line> lines = child.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(finalOf(lines), kGoForwardWritten) << rate << " Hz";
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_TRUE(json::parse(lines[i].text).contains("partial")) << lines[i].text;
    }
    EXPECT_EQ(child.err(), "");
  }
}

// Three dictations at once on a busy machine: the stop comes as the speech ends, and each
// final still holds every word, however far the recognizers had fallen behind.
TEST_P(OnServer, DictatesThreeAtOnceUnderLoadEachComplete) {
  auto server = start({});
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(std::make_unique<Child>(
        program("velmora-listen"), std::vector<std::string>{"en-US"}, server->clientEnv()));
    ASSERT_EQ(children.back()->nextLine(10)->text, kReady);
  }
  {
    CpuLoad load(1, 240);
    server->speak(goForwardAs(16000, 1));
    for (auto& child : children) child->write("\n");
    // The finals wait for the recognizers, however slow (a sanitizer build on two cores).
    for (auto& child : children) EXPECT_EQ(child->wait(200), 0);
  }
  for (auto& child : children) EXPECT_EQ(finalOf(child->lines()), kGoForwardWritten);
}

TEST_P(OnServer, StdinClosedAtStartStillEndsWithAFinal) {
  // The stop comes before the capture starts; the engine starts all the same.
  auto server = start({});
  Child child(program("velmora-listen"), {}, server->clientEnv());
  child.closeStdin();
  int status = child.wait(10);
  EXPECT_TRUE(status == 0 || status == 5) << status;  // 5: the recognizer heard nothing
  EXPECT_LT(child.elapsed(), 4.5);  // the grace and the model's load, within one server budget
  std::vector<Line> lines = child.lines();
  EXPECT_EQ(finalOf(lines), "");
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].text, kReady);
}

TEST_P(OnServer, OnlyAnOutputsMonitorMeansNoMicrophone) {
  // PipeWire without a capture source makes its null output's monitor the default source.
  auto server = start({.source = false, .monitor = true});
  Child child(program("velmora-listen"), {}, server->clientEnv());
  EXPECT_EQ(child.wait(10), 4);
  EXPECT_EQ(texts(child.lines()), std::vector<std::string>{kNoMic});
  EXPECT_EQ(child.err(), "");
}

TEST_P(OnServer, AMonitorChosenBesideACaptureSourceIsRecorded) {
  auto server = start({.monitor = true});
  Child child(program("velmora-listen"), {}, server->clientEnv());
  ASSERT_EQ(child.nextLine(10)->text, kReady);
  child.write("\n");
  int status = child.wait(10);
  EXPECT_TRUE(status == 0 || status == 5) << status;
  EXPECT_EQ(finalOf(child.lines()), "");
}

// The text so far once capture is lost: the server killed, or the source removed.
struct Loss {
  const char* name;
  void (*lose)(SoundServer&);
};

TEST_P(OnServer, CaptureLostMidDictationEndsItWithTheTextSoFar) {
  const Loss losses[] = {
      {"server killed", [](SoundServer& s) { s.kill(); }},
      {"source removed",
       [](SoundServer& s) {
         s.pactl({"unload-module", "module-pipe-source"});
       }},
  };
  for (const Loss& loss : losses) {
    auto server = start({});
    Child child(program("velmora-listen"), {"en-US"}, server->clientEnv());
    ASSERT_EQ(child.nextLine(10)->text, kReady);
    server->speak(goForwardAs(16000, 1));
    double lost = child.elapsed();
    loss.lose(*server);
    // stdin stays open: unnoticed, the loss would last until the one-minute cap. The final
    // waits for the recognizer to hear what was captured, however slow it runs.
    EXPECT_EQ(child.wait(30), 0) << loss.name;
    EXPECT_LT(child.elapsed() - lost, 15.0) << loss.name;
    EXPECT_EQ(finalOf(child.lines()), kGoForwardWritten) << loss.name;
  }
}

// Stops at random moments before, during and after the capture start: every run ends by the
// stop sequence, with one final line soon after the stop: the 2 s grace counts from the model's
// load, which a sanitizer's build on a busy machine makes slow, so the bound is 5 s, well inside
// the 15 s a recognizer that never starts hearing is given.
TEST_P(OnServer, QuickStopsAlwaysEndWithOneFinal) {
  auto server = start({});
  std::mt19937 random(11);
  for (int run = 0; run < 20; ++run) {
    Child child(program("velmora-listen"), {"en-US"}, server->clientEnv());
    pause(std::uniform_real_distribution<double>(0, 0.1)(random));
    double stop = child.elapsed();
    if (run % 2) {
      child.write("\n");
    } else {
      child.closeStdin();
    }
    int status = child.wait(10);
    EXPECT_TRUE(status == 0 || status == 5) << "run " << run << " status " << status;
    std::vector<Line> lines = child.lines();
    ASSERT_FALSE(lines.empty()) << "run " << run;
    EXPECT_EQ(finalOf(lines), "") << "run " << run;
    EXPECT_LT(lines.back().at - stop, 5.0) << "run " << run;
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].text, kReady);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, OnServer,
                         ::testing::Values(ServerKind::kPulseAudio, ServerKind::kPipeWire),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

TEST(ListenPulseFailures, NoSourceMeansNoMicrophone) {
  SoundServer server(ServerKind::kPulseAudio, {.source = false});
  Child child(program("velmora-listen"), {}, server.clientEnv());
  EXPECT_EQ(child.wait(10), 4);
  EXPECT_EQ(texts(child.lines()), std::vector<std::string>{kNoMic});
  EXPECT_EQ(child.err(), "");
}

TEST(ListenPulseFailures, RefusedClientMeansMicrophoneOff) {
  // The server admits its own user without a cookie, so the client runs as another one.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
  SoundServer server(ServerKind::kPulseAudio, {.anonymous = false});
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
  EXPECT_EQ(texts(child.lines()), std::vector<std::string>{kNoMic});
  EXPECT_EQ(child.err(), "");
}

// A socket that takes connections and never answers, as a sound server that hangs.
class StalledServer {
 public:
  StalledServer() : path_(tempPath("stalled")) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
  }
  ~StalledServer() {
    close(fd_);
    unlink(path_.c_str());
  }
  std::vector<std::string> clientEnv() const {
    return {"PULSE_SERVER=unix:" + path_, "HOME=/nonexistent"};
  }

 private:
  std::string path_;
  int fd_;
};

TEST(ListenPulseFailures, AStalledServerCountsAsNoMicrophone) {
  StalledServer server;
  Child child(program("velmora-listen"), {}, server.clientEnv());
  EXPECT_EQ(child.wait(20), 4);
  EXPECT_EQ(texts(child.lines()), std::vector<std::string>{kNoMic});
  EXPECT_LT(child.elapsed(), 6.5);  // one budget of 5 s for the whole talk with the server
}

TEST(ListenPulseFailures, AStopWhileTheServerStallsGivesTheFinalOnTime) {
  StalledServer server;
  Child child(program("velmora-listen"), {}, server.clientEnv());
  pause(0.5);
  child.write("\n");
  EXPECT_EQ(child.wait(10), 0);
  EXPECT_EQ(texts(child.lines()), std::vector<std::string>{R"({"final":""})"});
  EXPECT_LT(child.elapsed(), 3.5);
}

}  // namespace
}  // namespace velmora::testing
