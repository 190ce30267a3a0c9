#include "speech/frontend/burst.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr size_t kFrame = 160;       // 10 ms
constexpr size_t kOrder = 10;        // of the predictor: a voice's formants and tilt
constexpr double kFloorRise = 0.03;  // dB a frame: 3 dB/s
constexpr double kNoSignal = -100;   // dBFS: digital silence says nothing of the room
constexpr size_t kTail = 2;          // frames after the sound last showed, still taken out

double levelOf(const float* x, size_t n) {
  double energy = 0;
  for (size_t i = 0; i < n; ++i) energy += double{x[i]} * x[i];
  return 10 * std::log10(energy / n + 1e-12);
}

// The share of the frame's energy that the best linear predictor of kOrder leaves
// (Levinson-Durbin on its autocorrelation): near 1 for white noise, a few percent for a vowel.
double unpredictable(const float* x, size_t n) {
  double r[kOrder + 1] = {};
  for (size_t k = 0; k <= kOrder; ++k) {
    for (size_t i = k; i < n; ++i) r[k] += double{x[i]} * x[i - k];
  }
  if (r[0] <= 0) return 0;
  double a[kOrder + 1] = {1}, before[kOrder + 1], error = r[0];
  for (size_t i = 1; i <= kOrder && error > 0; ++i) {
    double sum = r[i];
    for (size_t j = 1; j < i; ++j) sum += a[j] * r[i - j];
    double k = -sum / error;
    std::copy(a, a + i, before);
    for (size_t j = 1; j < i; ++j) a[j] = before[j] + k * before[i - j];
    a[i] = k;
    error *= 1 - k * k;
  }
  return error / r[0];
}

}  // namespace

void BurstGate::push(const float* in, size_t n, std::vector<float>& out) {
  for (size_t i = 0; i < n; ++i) {
    frame_.push_back(in[i]);
    if (frame_.size() == kFrame) endFrame(out);
  }
}

void BurstGate::drain(std::vector<float>& out) {
  held_.insert(held_.end(), frame_.begin(), frame_.end());
  frame_.clear();
  if (state_ == State::kTakingOut) takeOut(out);
  release(out);
  state_ = State::kPassing;
}

// A frame passes once it has ended, unless it starts a sound held back; one held back releases
// it with all before it, or takes it all out once the sound is long enough.
void BurstGate::endFrame(std::vector<float>& out) {
  bool sound = loudAndFlat();
  held_.insert(held_.end(), frame_.begin(), frame_.end());
  frame_.clear();
  calm_ = sound ? 0 : calm_ + 1;
  ++frames_;
  switch (state_) {
    case State::kPassing:
      frames_ = 1;
      if (!sound) return release(out);
      state_ = State::kHolding;
      return;
    case State::kHolding:
      if (!sound) return passOn(out);
      if (frames_ >= kBurstFrames) state_ = State::kTakingOut;
      break;
    case State::kTakingOut:
      if (frames_ > kLongestFrames) floor_ = level_;  // the room's noise now
      if (calm_ > kTail || frames_ > kLongestFrames) return passOn(out);
      break;
  }
  if (state_ == State::kTakingOut) takeOut(out);
}

void BurstGate::passOn(std::vector<float>& out) {
  release(out);
  state_ = State::kPassing;
}

bool BurstGate::loudAndFlat() {
  level_ = levelOf(frame_.data(), kFrame);
  double floor = floor_;
  if (level_ > kNoSignal) floor_ = level_ < floor ? level_ : floor + kFloorRise;
  room_ = level_ < room_ ? level_ : room_ + kFloorRise;
  return level_ > floor + kAboveFloor && level_ > kQuietest &&
         unpredictable(frame_.data(), kFrame) > kFlat;
}

void BurstGate::release(std::vector<float>& out) {
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
}

// Brings each held frame down to the level of the room as heard, digital silence included.
void BurstGate::takeOut(std::vector<float>& out) {
  for (size_t at = 0; at < held_.size(); at += kFrame) {
    size_t n = std::min(kFrame, held_.size() - at);
    double over = levelOf(held_.data() + at, n) - room_;
    float gain = over > 0 ? static_cast<float>(std::pow(10.0, -over / 20)) : 1.0f;
    for (size_t i = at; i < at + n; ++i) out.push_back(held_[i] * gain);
    ++takenOut_;
  }
  held_.clear();
}

}  // namespace velmora
