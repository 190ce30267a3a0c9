// Where there is a voice, for an engine that writes words into anything it is given: a frame is
// voiced when it stands out of the background (the quietest frame of the last 1.5 s that is not
// digital silence, so a steady hum or fan is background within that time) and is not too quiet
// to be speech. Levels are measured above 80 Hz, where a voice is: a rumble below it (traffic,
// a fan, a pink floor) swells and ebbs by more than 10 dB within a second, the more so once the
// noise suppressor has taken out its steady part, and a third of such a floor's frames stood out
// as voice.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace velmora {

class VoiceDetector {
 public:
  static constexpr size_t kFrame = 160;  // 10 ms at 16 kHz
  static constexpr size_t kFloorFrames = 150;
  static constexpr double kAboveFloor = 10;       // dB
  static constexpr double kQuietest = -60;        // dBFS
  static constexpr double kDigitalSilence = -90;  // dBFS
  static constexpr double kLowestVoice = 80;      // Hz

  // The level (dBFS) of a frame whose samples, in [-1, 1], have squares summing to energy.
  static double levelDb(double energy) { return 10 * std::log10(energy / kFrame + 1e-12); }

  // Classifies 16 kHz mono samples, one flag per whole frame appended to voiced; a partial
  // frame waits for the next call. Not thread-safe: one per stream of audio.
  void push(const int16_t* samples, size_t n, std::vector<bool>& voiced);

 private:
  bool endFrame();

  double highPassed(double x);

  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;  // the high-pass filter's last inputs and outputs
  double energy_ = 0;
  size_t inFrame_ = 0;
  std::deque<std::pair<size_t, double>> lows_;  // (frame, level), rising: the window's minimum
  size_t frames_ = 0;
};

}  // namespace velmora
