/*
 * Joins each read to the bytes carried before it, so a sample split across reads comes out intact.
 */
#include "hear/framer.h"

#include <cstdint>
#include <cstring>

namespace velmora {

size_t frame(char* pending, size_t carried, size_t n, const AudioFormat& format,
             const Deliver& deliver) {
  size_t count = carried + n;
  if (count <= 3) return count;  // nothing is cut before a whole sample is there
  size_t whole = count & ~size_t{3};
  auto frames = static_cast<uint32_t>(whole / 4);
  if (std::shared_ptr<AudioPCMBuffer> buffer = AudioPCMBuffer::create(format, frames)) {
    buffer->setFrameLength(frames);
    std::memcpy(buffer->floatChannelData()[0], pending, whole);
    deliver(std::move(buffer));
  }
  // Also runs when no buffer was made, so sample alignment holds: of 11 bytes, 8 leave and 3 move
  // down.
  std::memmove(pending, pending + whole, count - whole);
  return count - whole;
}

}  // namespace velmora
