// The framer: any sequence of reads gives, in order and bit for bit, the whole-sample prefix of
// the bytes read. Input: repeated (size byte, that many bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hear/framer.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMostRead = 256;
  char pending[kMostRead + 3];
  std::string read, framed;
  size_t carried = 0;
  Deliver deliver = [&](std::shared_ptr<AudioPCMBuffer> buffer) {
    if (buffer->frameLength() == 0) std::abort();  // only whole, non-empty buffers
    framed.append(reinterpret_cast<const char*>(buffer->floatChannelData()[0]),
                  size_t{buffer->frameLength()} * 4);
  };
  for (size_t at = 0; at < size;) {
    size_t want = 1 + data[at++] % kMostRead;  // a length byte, then up to that many bytes
    size_t n = std::min<size_t>(want, size - at);
    std::memcpy(pending + carried, data + at, n);
    read.append(reinterpret_cast<const char*>(data + at), n);
    at += n;
    carried = frame(pending, carried, n, {16000, 1, false}, deliver);
    if (carried > 3 || framed.size() + carried != read.size()) std::abort();
  }
  if (framed != read.substr(0, read.size() & ~size_t{3})) std::abort();
  return 0;
}
