#include "speech/frontend/voice.h"

#include <cmath>

namespace velmora {

void VoiceDetector::push(const int16_t* samples, size_t n, std::vector<bool>& voiced) {
  for (size_t i = 0; i < n; ++i) {
    double x = samples[i] / 32768.0;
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
    lows_.emplace_back(frames_, level);
  }
  while (!lows_.empty() && lows_.front().first + kFloorFrames <= frames_) lows_.pop_front();
  ++frames_;
  double floor = lows_.empty() ? kDigitalSilence : lows_.front().second;
  return level > floor + kAboveFloor && level > kQuietest;
}

}  // namespace velmora
