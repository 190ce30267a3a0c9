#include "service/audio.h"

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
    pointers_.push_back(samples_.get() + size_t{c} * frameCapacity);
  }
}

void AudioPCMBuffer::setFrameLength(uint32_t frames) {
  frameLength_ = frames <= frameCapacity_ ? frames : frameCapacity_;
}

int64_t AudioPCMBuffer::microseconds() const {
  if (!(format_.sampleRate > 0)) return 0;
  return static_cast<int64_t>(frameLength_ * 1e6 / format_.sampleRate);
}

}  // namespace velmora
