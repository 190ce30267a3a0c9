// Conversion of captured float audio of any rate and channel count to the recognition engine's
// input: 16 kHz mono 16-bit samples.
#pragma once

#include <soxr.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "service/audio.h"
#include "speech/frontend/burst.h"
#include "speech/frontend/denoise.h"
#include "speech/frontend/level.h"

namespace velmora {

inline constexpr double kEngineRate = 16000;

// The input rates taken: 1 kHz to 1 MHz. Buffers of other rates (0, NaN, infinite, absurd) are
// no audio to convert and are skipped.
inline bool convertibleRate(double rate) { return rate >= 1e3 && rate <= 1e6; }

// One per stream of audio: the resampler keeps its state across buffers, so buffer boundaries
// leave no trace. Not thread-safe.
class EngineSamples final {
 public:
  // With a front end, loud flat sounds are taken out of the 16 kHz samples (a BurstGate of
  // this stream's), level scales what is left, and noise takes a loud background out of the
  // integers; level and noise outlive this converter.
  EngineSamples() = default;
  EngineSamples(LevelControl* level, NoiseSuppressor* noise)
      : level_(level), noise_(noise), gate_(BurstGate()) {}
  EngineSamples(const EngineSamples&) = delete;
  EngineSamples& operator=(const EngineSamples&) = delete;
  ~EngineSamples();

  // Appends the converted samples of buffer to out. Channels are averaged; NaN becomes 0 and
  // values are clamped to [-1, 1] before scaling. Skips buffers of other rates than
  // convertibleRate takes.
  void push(const AudioPCMBuffer& buffer, std::vector<int16_t>& out) {
    push(buffer, 0, buffer.frameLength(), out);
  }
  // The same for frames [from, from + frames) of buffer.
  void push(const AudioPCMBuffer& buffer, uint32_t from, uint32_t frames,
            std::vector<int16_t>& out);
  // Appends what the resampler still holds, at the end of the stream.
  void drain(std::vector<int16_t>& out);

 private:
  void resample(const float* in, size_t frames, std::vector<int16_t>& out);
  void emit(const float* in, size_t n, std::vector<int16_t>& out);
  void finish(std::vector<int16_t>& out);
  void suppress(const float* in, size_t n, std::vector<int16_t>& out);
  LevelControl* level_ = nullptr;
  NoiseSuppressor* noise_ = nullptr;
  std::optional<BurstGate> gate_;
  std::vector<float> cleaned_;
  std::vector<int16_t> unframed_;  // less than a frame, for noise_
  double rate_ = 0;
  soxr_t soxr_ = nullptr;
  std::vector<float> mono_;
  std::vector<float> resampled_;
};

}  // namespace velmora
