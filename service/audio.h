// The audio service boundary: PCM buffers, the capture engine and microphone access.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// Always 32-bit float samples.
struct AudioFormat {
  double sampleRate = 0;
  uint32_t channels = 0;
  bool interleaved = false;
};

// The channel counts an engine captures: 1 to kMaxChannels.
inline constexpr uint32_t kMaxChannels = 32;
inline bool capturable(const AudioFormat& format) {
  return format.channels >= 1 && format.channels <= kMaxChannels;
}

// A block of float frames, one array per channel. Filled by one thread, then handed on whole;
// never written after that, so readers need no lock.
class AudioPCMBuffer final {
 public:
  // Null when the buffer cannot be made (no channels, or no memory).
  static std::shared_ptr<AudioPCMBuffer> create(const AudioFormat& format, uint32_t frameCapacity);

  const AudioFormat& format() const { return format_; }
  uint32_t frameCapacity() const { return frameCapacity_; }
  uint32_t frameLength() const { return frameLength_; }
  // At most frameCapacity.
  void setFrameLength(uint32_t frames);
  // How long frameLength frames last, in whole microseconds; 0 without a positive rate. The
  // same buffer always gives the same figure, so sums of it come back to zero exactly.
  int64_t microseconds() const;
  // Per-channel storage of frameCapacity samples each, unset until the creator fills it.
  float* const* floatChannelData() { return pointers_.data(); }
  const float* const* floatChannelData() const { return pointers_.data(); }

 private:
  AudioPCMBuffer(const AudioFormat& format, uint32_t frameCapacity);
  AudioFormat format_;
  uint32_t frameCapacity_;
  uint32_t frameLength_ = 0;
  std::unique_ptr<float[]> samples_;  // not cleared: the creator fills what it uses
  std::vector<float*> pointers_;
};

// Frames [from, from + frames) of a buffer: how backends take audio a slice at a time.
struct AudioSpan {
  std::shared_ptr<const AudioPCMBuffer> buffer;
  uint32_t from = 0;
  uint32_t frames = 0;
  int64_t microseconds = 0;  // as the span was made; sums of it come back to zero exactly
  double seconds() const {
    return buffer->format().sampleRate > 0 ? frames / buffer->format().sampleRate : 0;
  }
};
// buffer as spans of at most seconds each, in order; none for an empty buffer.
std::vector<AudioSpan> spansOf(std::shared_ptr<const AudioPCMBuffer> buffer, double seconds);
// Spans as buffers of their own, in order; adjacent spans of one buffer become one.
template <typename Spans>
std::vector<std::shared_ptr<const AudioPCMBuffer>> buffersOf(const Spans& spans);
std::shared_ptr<AudioPCMBuffer> copyOf(const AudioPCMBuffer& buffer, uint32_t from,
                                       uint32_t frames);

template <typename Spans>
std::vector<std::shared_ptr<const AudioPCMBuffer>> buffersOf(const Spans& spans) {
  std::vector<std::shared_ptr<const AudioPCMBuffer>> buffers;
  for (auto it = spans.begin(); it != spans.end();) {
    auto run = it;
    uint32_t frames = 0;
    for (; it != spans.end() && it->buffer == run->buffer && it->from == run->from + frames; ++it) {
      frames += it->frames;
    }
    if (auto copy = copyOf(*run->buffer, run->from, frames)) buffers.push_back(std::move(copy));
  }
  return buffers;
}

struct AudioTime {
  uint64_t sampleTime = 0;  // frames captured before this buffer
};

// Called on the engine's capture thread for each captured buffer, in the input's own format.
using TapBlock = std::function<void(std::shared_ptr<AudioPCMBuffer>, AudioTime)>;

class AudioInputNode {
 public:
  virtual ~AudioInputNode() = default;
  // The format the input delivers on bus; sampleRate is 0 when there is no input (no sound
  // server, no default source, or only the monitor of an output where no capture source
  // exists). Any thread but the capture thread; blocks while the service is asked: a service
  // that does not answer counts as no input. The access request, this query and start share
  // one budget of 5 s from the first of them.
  virtual AudioFormat outputFormatForBus(int bus) = 0;
  // Once, before start. bufferSize is a request; buffers may hold any frame count.
  virtual void installTapOnBus(int bus, uint32_t bufferSize, const AudioFormat& format,
                               TapBlock block) = 0;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  virtual AudioInputNode& inputNode() = 0;
  // Called at most once, on the capture thread, when capture that had started ends without a
  // stop: the sound server went away, the source was removed or the stream was killed. It must
  // only hand work on (to another thread); it may not call the engine. Set before start.
  virtual void setInterruptionHandler(std::function<void()> interrupted) = 0;
  virtual void prepare() = 0;
  // True once capture runs and the tap receives buffers, or when a stop came while it started
  // (capture then stays off); false when it cannot start (the tap's format is not capturable,
  // the service refuses) or the service does not answer within the budget. A stop that came
  // before does not prevent it. Once, from any thread but the capture thread.
  virtual bool start() = 0;
  // Ends capture: no tap call starts after it returns. Any thread, any state (before start
  // too), any number of times; never from inside the tap.
  virtual void stop() = 0;
};

class AudioService {
 public:
  virtual ~AudioService() = default;
  // An engine, not started. Any thread.
  virtual std::unique_ptr<AudioEngine> newEngine() = 0;
  // Returns at once; calls granted once, on a thread of its own.
  virtual void requestMicrophoneAccess(std::function<void(bool granted)> granted) = 0;
};

// The platform linked into this program.
AudioService& audioService();

}  // namespace velmora
