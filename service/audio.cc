/*
 * Allocates PCM buffers and cuts or copies them by frame range. Samples are planar, in one
 * allocation with a pointer per channel; spans share ownership of their buffer, while copies have
 * storage of their own.
 */
#include "service/audio.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace velmora {

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::create(const AudioFormat& format,
                                                       uint32_t frameCapacity) {
  if (format.channels == 0) return nullptr;
  try {
    return std::shared_ptr<AudioPCMBuffer>(new AudioPCMBuffer(format, frameCapacity));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

AudioPCMBuffer::AudioPCMBuffer(const AudioFormat& format, uint32_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      samples_(new float[size_t{frameCapacity} * format.channels]) {
  for (uint32_t c = 0; c < format.channels; ++c) {
    // With a capacity of 1024, channel 1 starts at sample 1024, however few frames are in use.
    pointers_.push_back(samples_.get() + size_t{c} * frameCapacity);
  }
}

void AudioPCMBuffer::setFrameLength(uint32_t frames) {
  frameLength_ = frames <= frameCapacity_ ? frames : frameCapacity_;
}

int64_t AudioPCMBuffer::microseconds() const {
  // Written as a negation so that a NaN rate is caught too.
  if (!(format_.sampleRate > 0)) return 0;
  return static_cast<int64_t>(frameLength_ * 1e6 / format_.sampleRate);
}

std::vector<AudioSpan> spansOf(std::shared_ptr<const AudioPCMBuffer> buffer, double seconds) {
  std::vector<AudioSpan> spans;
  double rate = buffer->format().sampleRate;
  // At 16000 Hz and 0.02 s this is 320, so 1000 frames give spans of 320, 320, 320 and 40. At
  // least one frame is taken, however low the rate.
  auto most = rate > 0 ? static_cast<uint32_t>(std::max(1.0, std::floor(rate * seconds))) : 0u;
  uint32_t length = buffer->frameLength();
  if (most == 0) most = std::max(length, 1u);  // no rate: one span, which lasts no time
  for (uint32_t from = 0; from < length; from += most) {
    uint32_t frames = std::min(most, length - from);
    int64_t micros = rate > 0 ? static_cast<int64_t>(frames * 1e6 / rate) : 0;
    spans.push_back({buffer, from, frames, micros});
  }
  return spans;
}

// The caller must keep from + frames within the source's capacity; it is not checked here.
std::shared_ptr<AudioPCMBuffer> copyOf(const AudioPCMBuffer& buffer, uint32_t from,
                                       uint32_t frames) {
  auto copy = AudioPCMBuffer::create(buffer.format(), frames);
  if (!copy) return nullptr;
  copy->setFrameLength(frames);
  for (uint32_t c = 0; c < buffer.format().channels; ++c) {
    std::copy_n(buffer.floatChannelData()[c] + from, frames, copy->floatChannelData()[c]);
  }
  return copy;
}

}  // namespace velmora
