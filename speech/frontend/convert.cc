/*
 * Turns spans of float audio into 16-bit mono at kEngineRate. push mixes the channels down,
 * resamples when the rate differs, and hands the result to emit, which converts it directly or,
 * with a gate, sends it through gate, level and noise suppression in turn. Resampler, gate and
 * partial frames carry over between calls, so one object serves one stream, and drain must follow
 * the last push to get the tail.
 */
#include "speech/frontend/convert.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

float clamp(float x) {
  // NaN fails both comparisons below and would reach lrint.
  if (std::isnan(x)) return 0;
  return x < -1 ? -1 : (x > 1 ? 1 : x);
}

// The scale is symmetric: 1 gives 32767 and -1 gives -32767.
int16_t toInt16(float x) { return static_cast<int16_t>(std::lrint(clamp(x) * 32767.0f)); }

}  // namespace

EngineSamples::~EngineSamples() {
  if (soxr_) soxr_delete(soxr_);
}

void EngineSamples::push(const AudioPCMBuffer& buffer, uint32_t from, uint32_t frames,
                         std::vector<int16_t>& out) {
  const AudioFormat& format = buffer.format();
  // The test on from comes first because the unsigned subtraction would wrap. With 1000 frames in
  // the buffer, from 900 and frames 300 leave 100.
  frames = from < buffer.frameLength() ? std::min(frames, buffer.frameLength() - from) : 0;
  if (!convertibleRate(format.sampleRate) || format.channels == 0 || frames == 0) return;
  mono_.assign(frames, 0.0f);
  for (uint32_t c = 0; c < format.channels; ++c) {
    const float* channel = buffer.floatChannelData()[c] + from;
    // Clamped before the sum, so one wild channel cannot swamp the rest: 3.0 and 0 average to 0.5.
    for (uint32_t i = 0; i < frames; ++i) mono_[i] += clamp(channel[i]);
  }
  for (float& x : mono_) x /= static_cast<float>(format.channels);
  if (format.sampleRate != rate_) {
    // Before rate_ changes, as the old resampler is flushed at the old ratio and drain sets rate_
    // to 0.
    drain(out);  // a change of rate starts a new stream
    rate_ = format.sampleRate;
    if (rate_ != kEngineRate) {
      soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      soxr_ = soxr_create(rate_, kEngineRate, 1, nullptr, &io, &quality, nullptr);
    }
  }
  if (rate_ == kEngineRate) {
    emit(mono_.data(), frames, out);
  } else {
    resample(mono_.data(), frames, out);
  }
}

void EngineSamples::resample(const float* in, size_t frames, std::vector<int16_t>& out) {
  if (!soxr_) return;
  size_t room = static_cast<size_t>(frames * kEngineRate / rate_) + 64;
  resampled_.resize(room);
  for (;;) {
    size_t used = 0, made = 0;
    soxr_process(soxr_, in, frames, &used, resampled_.data(), room, &made);
    emit(resampled_.data(), made, out);
    in = in ? in + used : nullptr;
    frames -= used;
    // A full output buffer may mean more is waiting. When flushing, room is 64, so 150 remaining
    // samples come as 64, 64 and 22, and the short one ends the loop.
    if (made < room && frames == 0) return;  // nothing left inside for now
  }
}

void EngineSamples::emit(const float* in, size_t n, std::vector<int16_t>& out) {
  if (!gate_) {
    for (size_t i = 0; i < n; ++i) out.push_back(toInt16(in[i]));
    return;
  }
  cleaned_.clear();
  gate_->push(in, n, cleaned_);
  finish(out);
}

// Frame by frame, so that each frame is judged by the room as it was then.
void EngineSamples::finish(std::vector<int16_t>& out) {
  constexpr size_t kFrame = NoiseSuppressor::kFrame;
  for (size_t at = 0; at < cleaned_.size(); at += kFrame) {
    size_t n = std::min(kFrame, cleaned_.size() - at);
    level_->apply(cleaned_.data() + at, n);
    suppress(cleaned_.data() + at, n, out);
  }
}

void EngineSamples::suppress(const float* in, size_t n, std::vector<int16_t>& out) {
  for (size_t i = 0; i < n; ++i) {
    // Holds an incomplete frame until later calls fill it, as noise_ takes whole frames.
    unframed_.push_back(toInt16(in[i]));
    if (unframed_.size() < NoiseSuppressor::kFrame) continue;
    noise_->push(unframed_.data(), level_->backgroundDb(), level_->speechDb(), out);
    unframed_.clear();
  }
}

void EngineSamples::drain(std::vector<int16_t>& out) {
  if (soxr_) {
    // Upstream stages are emptied first, since their tails still pass through the later ones.
    resample(nullptr, 0, out);
    soxr_delete(soxr_);
    soxr_ = nullptr;
  }
  rate_ = 0;
  if (!gate_) return;
  cleaned_.clear();
  gate_->drain(cleaned_);
  finish(out);
  noise_->drain(out);
  // Less than a frame is left; it goes out unsuppressed, after noise_'s own tail to keep the
  // order.
  out.insert(out.end(), unframed_.begin(), unframed_.end());
  unframed_.clear();
}

}  // namespace velmora
