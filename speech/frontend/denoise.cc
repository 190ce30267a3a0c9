/*
 * Runs each frame through the Speex preprocessor, but puts its output out only while the
 * background stays loud or speech stands too little above it; otherwise frames go out as they
 * came. That output lags one frame, so push and drain share the state that keeps every frame in
 * order and out once.
 */
#include "speech/frontend/denoise.h"

#include <algorithm>
#include <cmath>

namespace velmora {

NoiseSuppressor::NoiseSuppressor(double onAboveDb, bool restoreSlowly)
    : state_(speex_preprocess_state_init(kFrame, 16000)),
      onAbove_(onAboveDb),
      restoreSlowly_(restoreSlowly),
      work_(kFrame) {
  int on = 1, off = 0, suppress = kSuppressDb;
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);  // LevelControl's work
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
}

NoiseSuppressor::~NoiseSuppressor() { speex_preprocess_state_destroy(state_); }

void NoiseSuppressor::push(const int16_t* frame, double backgroundDb, double speechDb,
                           std::vector<int16_t>& out) {
  work_.assign(frame, frame + kFrame);
  // Runs even while on_ is false, so the noise estimate is current when suppression starts.
  speex_preprocess_run(state_, work_.data());  // now the frame before this one, cleaned
  if (drained_) work_.clear();                 // out already, as it came
  drained_ = false;
  last_.assign(frame, frame + kFrame);
  bool was = on_;
  bool known = std::isfinite(speechDb);
  double snr = speechDb - backgroundDb;
  loud_ = backgroundDb > onAbove_ ? loud_ + 1 : 0;
  // Between the on and off thresholds neither branch runs and on_ keeps its value, which prevents
  // flutter.
  if (loud_ >= kOnAfterFrames || (known && snr < kOnBelowSnr)) {
    on_ = true;
  } else if (backgroundDb < onAbove_ - kOffBelowOn && (!known || snr > kOffAboveSnr)) {
    on_ = false;
  }
  if (was && !on_ && restoreSlowly_) restore_ = kSuppressDb;
  // Switching on appends nothing in this call and switching off appends two frames, so the total
  // stays right.
  if (was) out.insert(out.end(), work_.begin(), work_.end());
  // Starting, this frame stays inside the suppressor; stopping, it follows the last cleaned one.
  if (!on_) appendRestoring(frame, out);
}

void NoiseSuppressor::appendRestoring(const int16_t* frame, std::vector<int16_t>& out) {
  if (restore_ >= 0) {
    out.insert(out.end(), frame, frame + kFrame);
    return;
  }
  double gain = std::pow(10.0, restore_ / 20);
  for (size_t i = 0; i < kFrame; ++i) {
    // restore_ is negative here, so the gain is below 1 and the cast cannot overflow: at -20 dB,
    // 1000 becomes 100.
    out.push_back(static_cast<int16_t>(std::lrint(frame[i] * gain)));
  }
  restore_ = std::min(0.0, restore_ + kRestoreDbPerFrame);
}

void NoiseSuppressor::drain(std::vector<int16_t>& out) {
  // While off, the last frame is already out.
  if (!on_ || drained_) return;
  out.insert(out.end(), last_.begin(), last_.end());
  drained_ = true;
}

}  // namespace velmora
