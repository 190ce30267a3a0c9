// Capture from the default source. Every engine has a threaded main loop whose thread is the
// capture thread; calls from other threads take the loop's lock, as the library requires.
#include "common/audio_pulse.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <string>
#include <thread>

namespace velmora {

namespace {

// Holds the loop's lock unless the caller already runs on the loop's thread.
class LoopLock {
 public:
  // The library forbids locking on the loop's own thread, where callbacks already run with the
  // lock held. loop_ stays null there, and the destructor then skips the unlock too.
  explicit LoopLock(pa_threaded_mainloop* loop)
      : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }

 private:
  pa_threaded_mainloop* loop_;
};

// Engine and input node in one object. The order of calls matters: outputFormatForBus connects and
// picks the source, installTapOnBus sets the format and block, and start needs both.
// outputFormatForBus and start may wait on the loop, which the library doesn't allow on the loop's
// own thread, so don't call them from the tap.
class PulseEngine final : public AudioEngine, public AudioInputNode {
 public:
  PulseEngine() : loop_(pa_threaded_mainloop_new()) { pa_threaded_mainloop_start(loop_); }

  // The order matters. stop takes and releases the lock itself, as the loop's thread can't be
  // joined while the caller holds it. With the thread gone the context needs no lock, and the loop
  // is freed last because the context uses its API.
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
    AudioFormat format;
    if (!connect()) return format;
    source_ = defaultSourceName();
    if (source_.empty()) return format;
    // Zeroed so that a failed query yields 0 channels, a format that start refuses.
    pa_sample_spec spec{};
    Query<pa_sample_spec> query{this, &spec};
    auto* op = pa_context_get_source_info_by_name(context_, source_.c_str(), &PulseEngine::onSource,
                                                  &query);
    await(op);
    format.sampleRate = spec.rate;
    format.channels = spec.channels;
    return format;
  }

  void installTapOnBus(int, uint32_t bufferSize, const AudioFormat& format,
                       TapBlock block) override {
    LoopLock lock(loop_);
    tapFormat_ = format;
    tapFrames_ = bufferSize;
    tap_ = std::move(block);
  }

  void prepare() override {}

  bool start() override {
    LoopLock lock(loop_);
    // context_ is null until outputFormatForBus has run. The upper bound also protects the cast to
    // uint8_t below, where 258 channels would turn into 2.
    if (!context_ || tapFormat_.channels == 0 || tapFormat_.channels > PA_CHANNELS_MAX) {
      return false;
    }
    stopped_ = false;  // a stop before the start does not keep the engine from starting
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(tapFormat_.sampleRate),
                        static_cast<uint8_t>(tapFormat_.channels)};
    pa_channel_map map;
    // Unlike the automatic map, this one also works for channel counts without a default layout,
    // by filling the rest with auxiliary channels.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_, "velmora", &spec, &map);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseEngine::onStreamState, this);
    pa_stream_set_read_callback(stream_, &PulseEngine::onRead, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // the server's defaults
    // In bytes: 1024 frames of stereo float are 1024 * 8 = 8192.
    attr.fragsize = tapFrames_ * pa_frame_size(&spec);
    // A failure from here on leaves stream_ set, and stop or the destructor releases it.
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return false;
    }
    pa_stream_state_t state;
    // The wait gives up the lock while it sleeps, so the loop's thread can advance the stream. The
    // state is read again after each wake-up, since a signal doesn't say what changed.
    while ((state = pa_stream_get_state(stream_)) == PA_STREAM_CREATING) {
      pa_threaded_mainloop_wait(loop_);
    }
    return state == PA_STREAM_READY;
  }

  void stop() override {
    LoopLock lock(loop_);
    // Set even without a stream; onRead checks it before each delivery. From another thread, the
    // lock makes stop wait for a running callback to end.
    stopped_ = true;
    if (!stream_) return;
    // Cleared first, so that the disconnection doesn't call back into the engine.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

 private:
  // What a server query fills in; it lives on the caller's stack, as await returns only once
  // the query's callback has run.
  template <typename T>
  struct Query {
    PulseEngine* engine;
    T* out;
  };

  // Under the loop's lock.
  bool connect() {
    // The context is made once. Later calls only report whether it is ready, so after a failed
    // connection this engine keeps answering false.
    if (context_) return pa_context_get_state(context_) == PA_CONTEXT_READY;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "velmora");
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseEngine::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state)) {
      pa_threaded_mainloop_wait(loop_);
    }
    return state == PA_CONTEXT_READY;
  }

  std::string defaultSourceName() {
    std::string name;
    Query<std::string> query{this, &name};
    auto* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* query = static_cast<Query<std::string>*>(data);
          // Copied here because the server info is valid only during the callback. Without a
          // default source the name stays empty.
          if (info && info->default_source_name) *query->out = info->default_source_name;
          pa_threaded_mainloop_signal(query->engine->loop_, 0);
        },
        &query);
    await(op);
    return name;
  }

  // Waits, under the loop's lock, for an operation to finish.
  void await(pa_operation* op) {
    // No operation means that the request wasn't sent, so the caller's result keeps its initial
    // value.
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

  static void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* query = static_cast<Query<pa_sample_spec>*>(data);
    // Called once with the source's info and once more with eol set and no info. Only the end, or
    // an error, which also sets eol, wakes the waiter.
    if (info) *query->out = info->sample_spec;
    if (eol) pa_threaded_mainloop_signal(query->engine->loop_, 0);
  }

  static void onContextState(pa_context*, void* engine) {
    pa_threaded_mainloop_signal(static_cast<PulseEngine*>(engine)->loop_, 0);
  }

  static void onStreamState(pa_stream*, void* engine) {
    pa_threaded_mainloop_signal(static_cast<PulseEngine*>(engine)->loop_, 0);
  }

  // On the capture thread: hands each fragment to the tap; holes are dropped.
  static void onRead(pa_stream* stream, size_t, void* data) {
    auto* engine = static_cast<PulseEngine*>(data);
    const void* bytes;
    size_t size;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0) {
      // Size 0 means an empty buffer, which must not be dropped. A null pointer with a size is a
      // hole, which must be dropped for the reading to move on.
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
      // Stereo samples 0, 2, 4 go to the first channel and 1, 3, 5 to the second. The size_t keeps
      // the product from overflowing 32 bits.
      for (uint32_t i = 0; i < frames; ++i) channel[i] = interleaved[size_t{i} * channels + c];
    }
    // The time is the position of the buffer's first frame: 0, then 1024 after a buffer of 1024.
    // Holes aren't counted, and neither stop nor start resets the count.
    tap_(buffer, AudioTime{captured_});
    captured_ += frames;
  }

  pa_threaded_mainloop* loop_;
  // All below under the loop's lock.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string source_;
  AudioFormat tapFormat_;
  uint32_t tapFrames_ = 1024;
  TapBlock tap_;
  uint64_t captured_ = 0;
  bool stopped_ = false;
};

// A refusal by the server is the only way to be denied the microphone here.
bool serverAdmits() {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "velmora");
  // Stays true when there is no server or the connection fails for another reason; only
  // PA_ERR_ACCESS counts as a denial.
  bool admitted = true;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state)) {
      // Blocks until something happens. This loop has no thread of its own, so the connection
      // advances only through these calls.
      pa_mainloop_iterate(loop, 1, nullptr);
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
  std::unique_ptr<AudioEngine> newEngine() override { return std::make_unique<PulseEngine>(); }

  void requestMicrophoneAccess(std::function<void(bool granted)> granted) override {
    // The connection attempt can block, so it gets its own thread, and granted is called there
    // rather than on the caller's. The thread holds only the callback and doesn't need the service
    // to outlive it.
    std::thread([granted = std::move(granted)] { granted(serverAdmits()); }).detach();
  }
};

}  // namespace

std::unique_ptr<AudioService> newPulseAudioService() {
  return std::make_unique<PulseAudioService>();
}

}  // namespace velmora
