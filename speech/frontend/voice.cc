/*
 * Filters out sound below 80 Hz, sums the energy of each 160-sample frame and compares its level
 * with the lowest recent one. Filter, partial frame and floor window carry over between calls, so
 * one stream's samples must come in order.
 */
#include "speech/frontend/voice.h"

#include <cmath>

namespace velmora {
namespace {

// A second-order Butterworth high-pass at kLowestVoice for 16 kHz, normalized (a0 = 1).
struct Biquad {
  double b0, b1, b2, a1, a2;
};
Biquad highPass(double hz) {
  double w = 2 * M_PI * hz / 16000, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
  double a0 = 1 + alpha;
  return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
const Biquad kHighPass = highPass(VoiceDetector::kLowestVoice);

}  // namespace

double VoiceDetector::highPassed(double x) {
  const Biquad& f = kHighPass;
  double y = f.b0 * x + f.b1 * x1_ + f.b2 * x2_ - f.a1 * y1_ - f.a2 * y2_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

void VoiceDetector::push(const int16_t* samples, size_t n, std::vector<bool>& voiced) {
  for (size_t i = 0; i < n; ++i) {
    double x = highPassed(samples[i] / 32768.0);
    energy_ += x * x;
    if (++inFrame_ == kFrame) voiced.push_back(endFrame());
  }
}

bool VoiceDetector::endFrame() {
  double level = levelDb(energy_);
  energy_ = 0;
  inFrame_ = 0;
  if (level > kDigitalSilence) {
    while (!lows_.empty() && lows_.back().second >= level) lows_.pop_back();
    // Levels -50, -40, -45 leave -50, -45 in lows_: the -40 can never again be the minimum, as the
    // later -45 outlasts it.
    lows_.emplace_back(frames_, level);
  }
  while (!lows_.empty() && lows_.front().first + kFloorFrames <= frames_) lows_.pop_front();
  ++frames_;
  double floor = lows_.empty() ? kDigitalSilence : lows_.front().second;
  // Over a -50 dBFS floor a frame must pass -40; over a -80 one, kQuietest decides.
  return level > floor + kAboveFloor && level > kQuietest;
}

}  // namespace velmora
