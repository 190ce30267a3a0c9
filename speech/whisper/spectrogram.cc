#include "speech/whisper/spectrogram.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velmora {
namespace {

// A frame is centred on its step: the first half window before the audio is the audio's start
// mirrored (without its first sample), the audio is followed by silence.
constexpr int kHalf = Spectrogram::kWindow / 2;
constexpr float kSilent = -10;  // log10 of the least power counted, 1e-10

float sampleAt(const std::vector<float>& audio, long k) {
  if (k < 0) k = -k;
  return k < static_cast<long>(audio.size()) ? audio[k] : 0.0f;
}

// Frames with a sample of audio in their window; those after are silence.
int madeFrames(size_t n) { return static_cast<int>((n + kHalf) / Spectrogram::kStep) + 1; }

// The samples up to which two buffers agree.
size_t agreed(const std::vector<float>& a, const std::vector<float>& b) {
  size_t n = std::min(a.size(), b.size());
  auto at = std::mismatch(a.begin(), a.begin() + static_cast<long>(n), b.begin(),
                          [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
  return static_cast<size_t>(at.first - a.begin());
}

}  // namespace

Spectrogram::Spectrogram(std::vector<float> filters)
    : filters_(std::move(filters)),
      mels_(static_cast<int>(filters_.size() / kBins)),
      fft_(kiss_fftr_alloc(kWindow, 0, nullptr, nullptr)),
      hann_(kWindow),
      in_(kWindow),
      power_(kBins) {
  for (int i = 0; i < kWindow; ++i) {  // periodic, as the model learnt it
    hann_[i] = 0.5f * (1 - std::cos(2 * std::numbers::pi * i / kWindow));
  }
  for (int m = 0; m < mels_; ++m) {  // a mel's filter weighs a few neighbouring bins alone
    const float* weights = &filters_[static_cast<size_t>(m) * kBins];
    int first = 0, last = kBins;
    while (first < last && weights[first] == 0) ++first;
    while (last > first && weights[last - 1] == 0) --last;
    bands_.emplace_back(first, last);
  }
}

Spectrogram::~Spectrogram() { kiss_fftr_free(fft_); }

int Spectrogram::audioFrames(size_t n) {
  return 1 + (static_cast<int>(n) + kHalf - kWindow) / kStep;
}

void Spectrogram::makeFrame(const std::vector<float>& audio, int i) {
  long start = static_cast<long>(i) * kStep - kHalf;
  for (int j = 0; j < kWindow; ++j) in_[j] = hann_[j] * sampleAt(audio, start + j);
  kiss_fft_cpx spectrum[kBins];
  kiss_fftr(fft_, in_.data(), spectrum);
  for (int k = 0; k < kBins; ++k)
    power_[k] = spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i;
  float* out = &logMel_[static_cast<size_t>(i) * mels_];
  for (int m = 0; m < mels_; ++m) {
    const float* weights = &filters_[static_cast<size_t>(m) * kBins];
    double sum = 0;
    for (int k = bands_[m].first; k < bands_[m].second; ++k) sum += power_[k] * weights[k];
    out[m] = static_cast<float>(std::log10(std::max(sum, 1e-10)));
  }
}

const std::vector<float>& Spectrogram::of(const std::vector<float>& audio, int padFrames) {
  // A frame is as before while every sample its window reaches (the mirrored ones too) agrees
  // with the last call's audio.
  size_t same = agreed(audio, heard_);
  int made = madeFrames(audio.size());
  int kept = same > kHalf ? static_cast<int>((same - kHalf) / kStep) + 1 : 0;
  logMel_.resize(static_cast<size_t>(made) * mels_);
  for (int i = std::min(kept, made); i < made; ++i) makeFrame(audio, i);
  heard_ = audio;
  frames_ = std::max(made, audioFrames(audio.size()) + padFrames);
  float loudest = kSilent;
  for (float v : logMel_) loudest = std::max(loudest, v);
  double floor = loudest - 8.0;
  out_.resize(static_cast<size_t>(frames_) * mels_);
  for (int m = 0; m < mels_; ++m) {
    float* row = &out_[static_cast<size_t>(m) * frames_];
    for (int i = 0; i < frames_; ++i) {
      float v = i < made ? logMel_[static_cast<size_t>(i) * mels_ + m] : kSilent;
      if (v < floor) v = static_cast<float>(floor);
      row[i] = static_cast<float>((v + 4.0) / 4.0);
    }
  }
  return out_;
}

}  // namespace velmora
