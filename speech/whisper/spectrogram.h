// The log-mel spectrogram whisper's encoder reads, made as whisper.cpp makes it from samples but
// kept from one decode to the next. A window's decodes share its start, and whisper.cpp makes
// the spectrogram of all of it again for each, with a slow transform of its own: 7 % of the
// engine's CPU on a stream of commands. Not thread-safe: one per decoder.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

struct kiss_fftr_state;

namespace velmora {

class Spectrogram final {
 public:
  static constexpr int kStep = 160;    // samples between frames (10 ms)
  static constexpr int kWindow = 400;  // samples a frame transforms (25 ms)
  static constexpr int kBins = kWindow / 2 + 1;

  // filters: the model's mel filter bank, one row of kBins weights for each of its mels.
  explicit Spectrogram(std::vector<float> filters);
  ~Spectrogram();
  Spectrogram(const Spectrogram&) = delete;
  Spectrogram& operator=(const Spectrogram&) = delete;

  // The spectrogram of audio (16 kHz) followed by padFrames frames of silence, each mel's row
  // of frames() values after the other, scaled as whisper.cpp scales it: log10 of the power,
  // floored 8 below the loudest, then (x + 4) / 4. Frames whose samples are the same as in the
  // last call's audio are not made again.
  const std::vector<float>& of(const std::vector<float>& audio, int padFrames);
  int frames() const { return frames_; }
  int mels() const { return mels_; }
  // The frames of n samples' audio as whisper.cpp counts them: where its decoding ends.
  static int audioFrames(size_t n);

 private:
  // Frame i's log10 mel powers, into logMel_ (frame after frame).
  void makeFrame(const std::vector<float>& audio, int i);

  const std::vector<float> filters_;
  const int mels_;
  std::vector<std::pair<int, int>> bands_;  // each mel's bins of non-zero weight, [first, last)
  kiss_fftr_state* fft_;
  std::vector<float> hann_, in_;
  std::vector<float> power_;
  std::vector<float> heard_;   // the last call's audio
  std::vector<float> logMel_;  // its frames' log10 mel powers, frame after frame
  std::vector<float> out_;
  int frames_ = 0;
};

}  // namespace velmora
