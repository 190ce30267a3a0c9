// The level of speech for the engine: its acoustic model and speech detector expect speech
// about as loud as its training recordings (peaks near -20 dBFS). A quiet speaker or a loud
// one is brought into that range, slowly and only from speech: the background is never raised.
#pragma once

#include <cmath>
#include <cstddef>

namespace velmora {

class LevelControl {
 public:
  // Speech whose loud frames lie in [kLow, kHigh] dBFS is left as it is; louder or quieter
  // speech is brought to the nearer edge, by at most kMostCut dB down or kMostLift dB up.
  static constexpr double kLow = -35, kHigh = -12, kMostCut = 12, kMostLift = 30;
  // The lift never brings the background above kHighestFloor dBFS.
  static constexpr double kHighestFloor = -60;

  // Scales 16 kHz mono samples in place; estimates carry over from call to call. Not
  // thread-safe: one per stream of audio.
  void apply(float* samples, size_t n);
  double gainDb() const { return gain_; }
  // The level of the background in the scaled samples (dBFS), as of the last frame that was
  // background (through long speech the floor estimate creeps up); -infinity before that.
  double backgroundDb() const { return background_ + gain_; }
  // The level of the loud frames of speech in the scaled samples (dBFS), once kSettled frames
  // of speech have been heard; -infinity before that.
  double speechDb() const { return loudFrames_ >= kSettled ? speech_ + gain_ : -HUGE_VAL; }
  static constexpr size_t kSettled = 50;

 private:
  void endFrame();
  void follow(double level);  // a frame of sound: the floor, the speech and the goal

  double energy_ = 0;              // of the frame so far
  size_t inFrame_ = 0;             // samples
  bool framed_ = false;            // a frame of sound has set the floor
  double floor_ = 0;               // dBFS
  double background_ = -HUGE_VAL;  // dBFS, floor_ when a frame was last near it
  double speech_ = 0;              // the loud frames' level, once seen
  bool heardSpeech_ = false;
  size_t loudFrames_ = 0;
  double gain_ = 0, goal_ = 0;  // dB
  float scale_ = 1, step_ = 0;  // per sample, towards the frame's goal
};

}  // namespace velmora
