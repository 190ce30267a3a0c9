// Loud sounds that are not speech, for the engine: a hiss, a rush of air, a clatter. The engine
// takes such a sound for speech: its speech detector stays in the sound's utterance through a
// short pause, and the sound's frames skew what it has learnt of the voice, so the command
// after it comes out as one made-up word. The gate holds back a sound whose spectrum is flat
// (nearly unpredictable from its past, unlike any voiced sound or fricative) until it has lasted
// long enough to be no part of speech, and then brings all of it down to the room's own level.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora {

class BurstGate {
 public:
  // A frame is flat when linear prediction removes less than this share of its energy...
  static constexpr double kFlat = 0.55;
  // ...loud when this far above the background (dB) and above kQuietest dBFS...
  static constexpr double kAboveFloor = 15, kQuietest = -50;
  // ...and this many loud flat frames of 10 ms in a row are a sound to take out...
  static constexpr size_t kBurstFrames = 20;
  // ...unless it lasts this many: then it is the room's new background, and passes.
  static constexpr size_t kLongestFrames = 400;

  // Appends to out the 16 kHz mono samples of in that are no longer held back: the frame
  // under way (less than 10 ms, nothing when pieces come in whole frames), and up to
  // kBurstFrames frames of a loud flat sound. Not thread-safe: one per stream of audio.
  void push(const float* in, size_t n, std::vector<float>& out);
  // Appends what is held back, at the end of the stream.
  void drain(std::vector<float>& out);
  // Frames taken out so far.
  size_t framesTakenOut() const { return takenOut_; }

 private:
  void endFrame(std::vector<float>& out);
  bool loudAndFlat();
  void release(std::vector<float>& out);
  void passOn(std::vector<float>& out);
  void takeOut(std::vector<float>& out);

  enum class State { kPassing, kHolding, kTakingOut };
  State state_ = State::kPassing;
  std::vector<float> frame_;  // the frame so far
  std::vector<float> held_;   // frames
  size_t frames_ = 0;         // of the sound being held back or taken out
  size_t calm_ = 0;           // frames since it last showed
  double level_ = 0;          // of the last frame, dBFS
  double floor_ = kQuietest;  // dBFS, what is loud is measured from; digital silence aside
  double room_ = 1e9;         // dBFS, the quietest of late, digital silence included
  size_t takenOut_ = 0;
};

}  // namespace velmora
