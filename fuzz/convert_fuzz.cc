// The converter: any format (rate, channels) and sample bit patterns, split into buffers, with
// or without the front end (burst gate, level and noise suppressor), give 16-bit samples of the
// expected count; never a crash. Input: rate (8 bytes, a double's bits), channels, buffer sizes
// and the front end, then samples.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "speech/frontend/convert.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  double rate;
  std::memcpy(&rate, data, 8);
  uint32_t channels = 1 + data[8] % 8;
  size_t pieces = 1 + data[9] % 4;
  bool frontEnd = data[9] & 4;
  data += 10;
  size -= 10;
  size_t frames = size / (4 * channels);
  LevelControl level;
  NoiseSuppressor noise;
  EngineSamples plain, withFrontEnd(&level, &noise);
  EngineSamples& convert = frontEnd ? withFrontEnd : plain;
  std::vector<int16_t> out;
  for (size_t piece = 0, at = 0; piece < pieces; ++piece) {
    size_t n = piece + 1 == pieces ? frames - at : frames / pieces;
    auto buffer = AudioPCMBuffer::create({rate, channels, false}, static_cast<uint32_t>(n));
    buffer->setFrameLength(static_cast<uint32_t>(n));
    for (uint32_t c = 0; c < channels; ++c) {
      for (size_t i = 0; i < n; ++i) {
        std::memcpy(&buffer->floatChannelData()[c][i], data + ((at + i) * channels + c) * 4, 4);
      }
    }
    convert.push(*buffer, out);
    at += n;
  }
  convert.drain(out);
  if (!convertibleRate(rate)) {
    if (!out.empty()) std::abort();
    return 0;
  }
  double expected = frames * kEngineRate / rate;
  if (std::fabs(static_cast<double>(out.size()) - expected) > 2 + expected * 1e-6) std::abort();
  return 0;
}
