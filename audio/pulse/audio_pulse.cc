// Capture from the default source. Every engine has a threaded main loop whose thread is the
// capture thread; the engine's methods, called on other threads, take the loop's lock, as the
// library requires.
#include "audio/pulse/audio_pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// Holds the loop's lock. The engine's methods never run on the loop's thread (the capture
// thread), and the lock is recursive, so a method may call another.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

// How long a sound server may take to answer before it counts as absent.
constexpr pa_usec_t kAnswerTime = 5 * PA_USEC_PER_SEC;

pa_usec_t now() {
  timeval time;
  return pa_timeval_load(pa_gettimeofday(&time));
}

// One budget for a service's talk with a server that may not answer: the access check, the
// format query and the stream's connection together wait at most kAnswerTime from the first.
class AnswerBudget {
 public:
  pa_usec_t deadline() {
    pa_usec_t unset = 0;
    deadline_.compare_exchange_strong(unset, now() + kAnswerTime);
    return deadline_.load();
  }

 private:
  std::atomic<pa_usec_t> deadline_ = 0;
};

struct Source {
  std::string name;
  pa_sample_spec spec;
  bool monitor;  // of an output
};

class PulseEngine final : public AudioEngine, public AudioInputNode {
 public:
  explicit PulseEngine(std::shared_ptr<AnswerBudget> budget)
      : budget_(std::move(budget)), loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_start(loop_);
  }

  ~PulseEngine() override {
    stop();
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  AudioInputNode& inputNode() override { return *this; }

  AudioFormat outputFormatForBus(int) override {
    LoopLock lock(loop_);
    pa_usec_t deadline = budget_->deadline();
    AudioFormat format;
    if (!connect(deadline)) return format;
    std::string name = defaultSourceName(deadline);
    std::vector<Source> sources = listSources(deadline);
    auto chosen = std::find_if(sources.begin(), sources.end(),
                               [&](const Source& s) { return s.name == name; });
    bool capture =
        std::any_of(sources.begin(), sources.end(), [](const Source& s) { return !s.monitor; });
    // A monitor is the default only by default where nothing captures: no microphone.
    if (chosen == sources.end() || (chosen->monitor && !capture)) return format;
    source_ = name;
    format.sampleRate = chosen->spec.rate;
    format.channels = chosen->spec.channels;
    return format;
  }

  void installTapOnBus(int, uint32_t bufferSize, const AudioFormat& format,
                       TapBlock block) override {
    LoopLock lock(loop_);
    tapFormat_ = format;
    tapFrames_ = bufferSize;
    tap_ = std::move(block);
  }

  // Before start, whose lock hands it to the loop's thread.
  void setInterruptionHandler(std::function<void()> interrupted) override {
    interrupted_ = std::move(interrupted);
  }

  void prepare() override {}

  bool start() override {
    LoopLock lock(loop_);
    pa_usec_t deadline = budget_->deadline();
    stopped_ = false;  // a stop before the start does not keep the engine from starting
    if (!newStream()) {
      stop();
      return false;
    }
    // stop may clear stream_ while the wait releases the lock: hold a reference of our own.
    pa_stream* stream = pa_stream_ref(stream_);
    bool settled = awaitUntil(
        deadline, [&] { return stopped_ || pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    bool ready = settled && (stopped_ || pa_stream_get_state(stream) == PA_STREAM_READY);
    pa_stream_unref(stream);
    if (!ready) {
      stop();
      return false;
    }
    capturing_ = !stopped_;
    return true;
  }

  void stop() override {
    LoopLock lock(loop_);
    stopped_ = true;
    capturing_ = false;
    pa_threaded_mainloop_signal(loop_, 0);  // a start waiting for its stream gives way
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

 private:
  // What a server query fills in; it lives on the caller's stack: an operation still running
  // when the caller gives up is cancelled, so its callback never runs.
  template <typename T>
  struct Query {
    PulseEngine* engine;
    T* out;
  };

  struct Expiry {
    pa_threaded_mainloop* loop;
    bool expired = false;
  };

  // Waits under the loop's lock until done() or the deadline (wall clock, as the loop's
  // timers are). True when done() holds.
  template <typename Done>
  bool awaitUntil(pa_usec_t deadline, Done done) {
    if (done()) return true;
    Expiry expiry{loop_};
    timeval at;
    pa_timeval_store(&at, deadline);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer = api->time_new(
        api, &at,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto* expiry = static_cast<Expiry*>(data);
          expiry->expired = true;
          pa_threaded_mainloop_signal(expiry->loop, 0);
        },
        &expiry);
    while (!done() && !expiry.expired) pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
    return done();
  }

  // Waits for an operation until the deadline; cancels it if it is still running.
  void await(pa_operation* op, pa_usec_t deadline) {
    if (!op) return;
    awaitUntil(deadline, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }

  // Under the loop's lock.
  bool connect(pa_usec_t deadline) {
    if (context_) return pa_context_get_state(context_) == PA_CONTEXT_READY;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "velmora");
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseEngine::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    awaitUntil(deadline, [this] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  std::string defaultSourceName(pa_usec_t deadline) {
    std::string name;
    Query<std::string> query{this, &name};
    auto* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* query = static_cast<Query<std::string>*>(data);
          if (info && info->default_source_name) *query->out = info->default_source_name;
          pa_threaded_mainloop_signal(query->engine->loop_, 0);
        },
        &query);
    await(op, deadline);
    return name;
  }

  std::vector<Source> listSources(pa_usec_t deadline) {
    std::vector<Source> sources;
    Query<std::vector<Source>> query{this, &sources};
    auto* op = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* query = static_cast<Query<std::vector<Source>>*>(data);
          if (info) {
            query->out->push_back(
                {info->name, info->sample_spec, info->monitor_of_sink != PA_INVALID_INDEX});
          }
          if (eol) pa_threaded_mainloop_signal(query->engine->loop_, 0);
        },
        &query);
    await(op, deadline);
    return sources;
  }

  // Under the loop's lock: a record stream for the tap, connecting.
  bool newStream() {
    static_assert(kMaxChannels == PA_CHANNELS_MAX);
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY ||
        !capturable(tapFormat_)) {
      return false;
    }
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(tapFormat_.sampleRate),
                        static_cast<uint8_t>(tapFormat_.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_, "velmora", &spec, &map);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseEngine::onStreamState, this);
    pa_stream_set_moved_callback(stream_, &PulseEngine::onMoved, this);
    pa_stream_set_read_callback(stream_, &PulseEngine::onRead, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // the server's defaults
    attr.fragsize = tapFrames_ * pa_frame_size(&spec);
    return pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) >= 0;
  }

  // On the loop's thread: capture that ran has ended without a stop. Only hands on.
  void lost() {
    if (!capturing_) return;
    capturing_ = false;
    if (interrupted_) interrupted_();
  }

  static void onContextState(pa_context* context, void* data) {
    auto* engine = static_cast<PulseEngine*>(data);
    pa_threaded_mainloop_signal(engine->loop_, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) engine->lost();
  }

  static void onStreamState(pa_stream* stream, void* data) {
    auto* engine = static_cast<PulseEngine*>(data);
    pa_threaded_mainloop_signal(engine->loop_, 0);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) engine->lost();
  }

  // The server moves a stream whose source went away (PipeWire does, where PulseAudio kills
  // it). Moved to a monitor, it would record an output: lost all the same.
  static void onMoved(pa_stream* stream, void* data) {
    auto* engine = static_cast<PulseEngine*>(data);
    pa_operation* op = pa_context_get_source_info_by_name(
        engine->context_, pa_stream_get_device_name(stream),
        [](pa_context*, const pa_source_info* info, int, void* data) {
          if (info && info->monitor_of_sink != PA_INVALID_INDEX) {
            static_cast<PulseEngine*>(data)->lost();
          }
        },
        engine);
    if (op) pa_operation_unref(op);
  }

  // On the capture thread: hands each fragment to the tap; holes are dropped.
  static void onRead(pa_stream* stream, size_t, void* data) {
    auto* engine = static_cast<PulseEngine*>(data);
    const void* bytes;
    size_t size;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0) {
      if (size == 0) break;
      if (bytes && !engine->stopped_) engine->deliver(static_cast<const float*>(bytes), size);
      pa_stream_drop(stream);
    }
  }

  void deliver(const float* interleaved, size_t size) {
    uint32_t channels = tapFormat_.channels;
    auto frames = static_cast<uint32_t>(size / (sizeof(float) * channels));
    auto buffer = AudioPCMBuffer::create(tapFormat_, frames);
    if (!buffer || frames == 0) return;
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < channels; ++c) {
      float* channel = buffer->floatChannelData()[c];
      for (uint32_t i = 0; i < frames; ++i) channel[i] = interleaved[size_t{i} * channels + c];
    }
    tap_(buffer, AudioTime{captured_});
    captured_ += frames;
  }

  const std::shared_ptr<AnswerBudget> budget_;
  pa_threaded_mainloop* loop_;
  // All below under the loop's lock.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string source_;
  AudioFormat tapFormat_;
  uint32_t tapFrames_ = 1024;
  TapBlock tap_;
  std::function<void()> interrupted_;  // set before start
  uint64_t captured_ = 0;
  bool stopped_ = false;
  bool capturing_ = false;  // started, and neither stopped nor lost since
};

// A refusal by the server is the only way to be denied the microphone here. A server that does
// not answer in time admits: the capture start then finds no microphone.
bool serverAdmits(AnswerBudget& budget) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "velmora");
  bool admitted = true;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_usec_t deadline = budget.deadline();
    timeval now;
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state)) {
      pa_usec_t at = pa_timeval_load(pa_gettimeofday(&now));
      if (at >= deadline || pa_mainloop_prepare(loop, static_cast<int>(deadline - at)) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
    admitted = !(state == PA_CONTEXT_FAILED && pa_context_errno(context) == PA_ERR_ACCESS);
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return admitted;
}

class PulseAudioService final : public AudioService {
 public:
  std::unique_ptr<AudioEngine> newEngine() override {
    return std::make_unique<PulseEngine>(budget_);
  }

  void requestMicrophoneAccess(std::function<void(bool granted)> granted) override {
    std::thread([budget = budget_, granted = std::move(granted)] {
      granted(serverAdmits(*budget));
    }).detach();
  }

 private:
  std::shared_ptr<AnswerBudget> budget_ = std::make_shared<AnswerBudget>();
};

}  // namespace

std::unique_ptr<AudioService> newPulseAudioService() {
  return std::make_unique<PulseAudioService>();
}

}  // namespace velmora
