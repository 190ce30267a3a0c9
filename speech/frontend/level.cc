#include "speech/frontend/level.h"

#include <algorithm>
#include <cmath>

#include "speech/frontend/voice.h"

namespace velmora {
namespace {

// 10 ms, measured as the voice detector measures its frames.
constexpr size_t kFrame = VoiceDetector::kFrame;
constexpr double kFloorRise = 0.03;        // dB a frame: 3 dB/s
constexpr double kAboveFloor = 12;         // dB: a frame this far above the floor is speech
constexpr double kNearFloor = 3;           // dB: a frame this near the floor is background
constexpr double kQuietest = -75;          // dBFS: nothing below is speech
constexpr double kSpeechRise = 0.1;        // of the way a frame: loud frames count at once
constexpr double kSpeechFall = 1.0 / 400;  // of the way a frame: a 4 s memory of the level
constexpr double kGainSlew = 1.0;          // dB a frame: 100 dB/s

}  // namespace

void LevelControl::apply(float* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float x = samples[i];
    energy_ += double{x} * x;
    scale_ += step_;
    samples[i] = x * scale_;
    if (++inFrame_ == kFrame) endFrame();
  }
}

void LevelControl::endFrame() {
  double level = VoiceDetector::levelDb(energy_);
  energy_ = 0;
  inFrame_ = 0;
  if (level > VoiceDetector::kDigitalSilence) follow(level);  // no room at all, so no floor
  gain_ += std::clamp(goal_ - gain_, -kGainSlew, kGainSlew);
  float target = static_cast<float>(std::pow(10.0, gain_ / 20));
  step_ = (target - scale_) / kFrame;  // a ramp over the next frame, without clicks
}

// Digital silence is left out: a room's floor after it (a stream that starts with zeros, a
// source unmuted) would otherwise stand 60 dB above the floor and be lifted as a quiet speaker.
void LevelControl::follow(double level) {
  floor_ = level < floor_ || !framed_ ? level : floor_ + kFloorRise;
  framed_ = true;
  if (level < floor_ + kNearFloor) background_ = floor_;
  if (level > floor_ + kAboveFloor && level > kQuietest) {
    if (!heardSpeech_) speech_ = level;
    heardSpeech_ = true;
    ++loudFrames_;
    speech_ += (level - speech_) * (level > speech_ ? kSpeechRise : kSpeechFall);
  }
  if (heardSpeech_) {
    double want = speech_ < kLow ? kLow - speech_ : speech_ > kHigh ? kHigh - speech_ : 0;
    goal_ = std::clamp(want, -kMostCut, std::min(kMostLift, std::max(0.0, kHighestFloor - floor_)));
  }
}

}  // namespace velmora
