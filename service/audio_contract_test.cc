// What callers rely on from any audio service, run against both backends: the PulseAudio one
// on a private server, and the scripted one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/pulse/audio_pulse.h"
#include "scripted/scripted.h"
#include "testing/sound_server.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// One private PulseAudio server for the suite, its pipe source fed with silence meanwhile.
class Server {
 public:
  Server() : server_(ServerKind::kPulseAudio, {}) {
    // Each entry is split at its first '=', so a value may hold further ones: "A=b=c" sets A to
    // "b=c". The variables are set before the feeder thread starts, since setenv is not safe
    // beside threads that read the environment.
    for (const std::string& entry : server_.clientEnv()) {
      size_t eq = entry.find('=');
      setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    feeder_ = std::thread([this] {
      while (!done_) server_.speak(std::vector<float>(1600, 0.0f));
    });
  }
  ~Server() {
    // Set before the join, which would otherwise wait forever. The join in turn comes before
    // server_ is destroyed, as the feeder still calls it.
    done_ = true;
    feeder_.join();
  }
  bool running() const { return server_.running(); }

 private:
  SoundServer server_;
  std::atomic<bool> done_ = false;
  std::thread feeder_;
};

// The parameter names the backend. The server is shared by the suite, while service, engine and
// counters belong to one test.
class AudioContract : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { server_ = new Server; }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    engine_.reset();  // before its service
    if (GetParam() == "pulseaudio") {
      ASSERT_TRUE(server_->running());
      service_ = newPulseAudioService();
    } else {
      nlohmann::json mic = {{"rate", 16000}, {"channels", 1}, {"buffers", 100000}};
      service_ = newScriptedAudioService({{"mic", mic}}, [](const std::string&) {});
    }
    engine_ = service_->newEngine();
  }

  // Installs a tap in format (the input's own by default) that counts the buffers.
  void tap(std::optional<AudioFormat> format = std::nullopt) {
    AudioFormat input = engine_->inputNode().outputFormatForBus(0);
    // A failed ASSERT here leaves only tap(), not the test that called it, and no tap is then
    // installed.
    ASSERT_GT(input.sampleRate, 0);
    engine_->inputNode().installTapOnBus(0, 1024, format.value_or(input),
                                         [this](std::shared_ptr<AudioPCMBuffer>, AudioTime) {
                                           EXPECT_FALSE(stopReturned_);
                                           ++buffers_;
                                         });
  }

  bool awaitBuffers(int n) {
    // Polls, so a quick backend costs little time; the count is read once more after the deadline.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (buffers_ < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    return buffers_ >= n;
  }

  void stopAndCheckSilence() {
    engine_->stop();
    // Set only once stop has returned, because tap calls during stop are allowed. Late calls show
    // up twice: in the tap's own check of this flag, and as a count that grows within 300 ms.
    stopReturned_ = true;
    int seen = buffers_;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(buffers_, seen) << "a tap call after stop returned";
  }

  static Server* server_;
  std::unique_ptr<AudioService> service_;
  // Declared after service_, so it is destroyed first.
  std::unique_ptr<AudioEngine> engine_;
  std::atomic<int> buffers_ = 0;
  std::atomic<bool> stopReturned_ = false;
};
Server* AudioContract::server_ = nullptr;

TEST_P(AudioContract, CapturesUntilStop) {
  tap();
  engine_->prepare();
  ASSERT_TRUE(engine_->start());
  EXPECT_TRUE(awaitBuffers(3));
  stopAndCheckSilence();
  engine_->stop();  // a second stop does no harm
}

TEST_P(AudioContract, StopBeforeStartDoesNotPreventIt) {
  tap();
  engine_->stop();
  engine_->prepare();
  ASSERT_TRUE(engine_->start());
  EXPECT_TRUE(awaitBuffers(3));
  stopAndCheckSilence();
}

TEST_P(AudioContract, UncapturableTapFormatDoesNotStart) {
  // The values just outside the range at either end; the rate is an ordinary one, so the channel
  // count alone is on trial.
  for (uint32_t channels : {0u, kMaxChannels + 1}) {
    // Gives each pass a fresh engine, so the second tap does not land on a bus that already has
    // one. buffers_ is not reset, which is fine while it stays 0.
    SetUp();
    tap(AudioFormat{16000, channels, false});
    engine_->prepare();
    EXPECT_FALSE(engine_->start()) << channels << " channels";
    engine_->stop();
    EXPECT_EQ(buffers_, 0);
  }
}

TEST_P(AudioContract, StopWithoutStartIsHarmless) {
  engine_->stop();
  engine_->stop();
  engine_.reset();
}

INSTANTIATE_TEST_SUITE_P(Backends, AudioContract, ::testing::Values("pulseaudio", "scripted"));

}  // namespace
}  // namespace velmora::testing
