// The scripted audio service: a microphone described by the scenario, captured on a thread.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scripted/scripted.h"

namespace velmora {
namespace {

using json = nlohmann::json;

class ScriptedEngine final : public AudioEngine, public AudioInputNode {
 public:
  ScriptedEngine(const json& mic, const TraceSink& trace) : mic_(mic), trace_(trace) {}
  ~ScriptedEngine() override {
    stop();
    if (capture_.joinable()) capture_.join();
  }

  AudioInputNode& inputNode() override {
    trace_("inputNode");
    return *this;
  }

  AudioFormat outputFormatForBus(int bus) override {
    trace_("outputFormatForBus " + std::to_string(bus));
    return format();
  }

  void installTapOnBus(int bus, uint32_t bufferSize, const AudioFormat& format,
                       TapBlock block) override {
    trace_("installTapOnBus " + std::to_string(bus) + " " + std::to_string(bufferSize) + " " +
           std::to_string(format.sampleRate) + " " + std::to_string(format.channels));
    tapFormat_ = format;
    tap_ = std::move(block);
  }

  void setInterruptionHandler(std::function<void()> interrupted) override {
    trace_("setInterruptionHandler");
    interrupted_ = std::move(interrupted);
  }

  void prepare() override { trace_("prepare"); }

  // Held open for startMs whatever happens meanwhile, as a server that does not answer. As the
  // real engine: a stop before the start does not keep it from starting, a stop during it
  // leaves capture off, and a tap format it cannot capture fails.
  bool start() override {
    trace_("start");
    {
      std::lock_guard lock(mutex_);
      stopped_ = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(mic_.value("startMs", 0)));
    if (!mic_.value("start", true) || !capturable(tapFormat_)) return false;
    trace_("capturing");
    capture_ = std::thread([this] { capture(); });
    return true;
  }

  void stop() override {
    trace_("stop");
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }

 private:
  AudioFormat format() const {
    AudioFormat f;
    const json& rate = mic_.contains("rate") ? mic_["rate"] : json(16000.0);
    f.sampleRate = rate.is_string() ? std::nan("") : rate.get<double>();
    f.channels = mic_.value("channels", 1u);
    return f;
  }

  // Delivers the scenario's buffers, one per period, until they run out or stop is called;
  // with "lostAfter", capture is lost after that many buffers. The lock is held during each
  // tap call, so no call starts or runs after stop returns.
  void capture() {
    int lostAfter = mic_.value("lostAfter", -1);
    int count = lostAfter >= 0 ? lostAfter : mic_.value("buffers", 0);
    uint32_t frames = mic_.value("frames", 1024u);
    auto period = std::chrono::milliseconds(mic_.value("periodMs", 10));
    float value = mic_.value("value", 0.25f);
    std::unique_lock lock(mutex_);
    for (int i = 0; i < count && !stopped_; ++i) {
      if (wake_.wait_for(lock, period, [this] { return stopped_; })) break;
      auto buffer = AudioPCMBuffer::create(tapFormat_, frames);
      if (!buffer) continue;
      buffer->setFrameLength(frames);
      for (uint32_t c = 0; c < tapFormat_.channels; ++c) {
        std::fill_n(buffer->floatChannelData()[c], frames, value);
      }
      tap_(buffer, AudioTime{uint64_t{frames} * i});
    }
    if (lostAfter >= 0 && !stopped_ && interrupted_) {
      trace_("lost");
      interrupted_();
    }
  }

  const json mic_;
  const TraceSink& trace_;
  AudioFormat tapFormat_;
  TapBlock tap_;
  std::function<void()> interrupted_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread capture_;
};

class ScriptedAudioService final : public AudioService {
 public:
  ScriptedAudioService(json scenario, TraceSink trace)
      : mic_(scenario.value("mic", json::object())), trace_(std::move(trace)) {}

  std::unique_ptr<AudioEngine> newEngine() override {
    trace_("newEngine");
    return std::make_unique<ScriptedEngine>(mic_, trace_);
  }

  void requestMicrophoneAccess(std::function<void(bool granted)> granted) override {
    trace_("requestMicrophoneAccess");
    bool access = mic_.value("access", true);
    int delay = mic_.value("accessDelayMs", 0);
    std::thread([=] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      granted(access);
    }).detach();
  }

 private:
  const json mic_;
  const TraceSink trace_;
};

}  // namespace

std::unique_ptr<AudioService> newScriptedAudioService(nlohmann::json scenario, TraceSink trace) {
  return std::make_unique<ScriptedAudioService>(std::move(scenario), std::move(trace));
}

}  // namespace velmora
