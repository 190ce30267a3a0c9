// The stdin framer of velmora-hear: a raw float stream arrives in reads of any size and leaves
// as buffers of whole samples, one per read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "service/audio.h"

namespace velmora {

using Deliver = std::function<void(std::shared_ptr<AudioPCMBuffer> buffer)>;

// pending holds the 0 to 3 bytes carried over from earlier reads, then n bytes just read. With
// at least one whole sample there, hands them all to deliver as one full buffer of format
// (skipped when it cannot be made) and moves the 0 to 3 bytes left to the start of pending.
// Returns how many bytes pending then holds.
size_t frame(char* pending, size_t carried, size_t n, const AudioFormat& format,
             const Deliver& deliver);

}  // namespace velmora
