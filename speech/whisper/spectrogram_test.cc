/*
 * Checks the spectrogram two ways. One test compares it with a slow transform written straight
 * from the definition in double precision, within a tolerance. The other makes a run of calls on
 * one long-lived object and compares each result bit for bit with that of a new object, which has
 * no earlier frames to reuse. Both take their mel filters from a model file.
 */
#include "speech/whisper/spectrogram.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <numbers>

#include "speech/whisper/model_file.h"
#include "testing/audio_files.h"
#include "testing/whisper_models.h"

namespace velmora {
namespace {

std::vector<float> filterBank() {
  std::optional<std::vector<float>> filters =
      readWhisperMelFilters(testing::smallestWhisperModel());
  return filters.value_or(std::vector<float>{});
}

// Frame i by the definition, in double precision: a periodic Hann window centred on the
// frame's step, the audio's start mirrored before it and silence after it; the filters' sums of
// the power spectrum, log10 of at least 1e-10.
std::vector<double> definedFrame(const std::vector<float>& audio, int i,
                                 const std::vector<float>& filters) {
  const int n = Spectrogram::kWindow, bins = Spectrogram::kBins;
  // Built on the first call and shared by the later ones: one full circle in kWindow steps, so the
  // sums below need no sine or cosine of their own.
  static const std::vector<std::complex<double>> turns = [] {
    std::vector<std::complex<double>> t;
    for (int j = 0; j < Spectrogram::kWindow; ++j)
      t.push_back(std::polar(1.0, -2 * std::numbers::pi * j / Spectrogram::kWindow));
    return t;
  }();
  std::vector<double> windowed(n);
  for (int j = 0; j < n; ++j) {
    // Mirrors about sample 0 without repeating it: in frame 0, j = 0 gives -200 and so reads
    // sample 200, while j = 200 reads sample 0.
    long at = std::labs(static_cast<long>(i) * Spectrogram::kStep - n / 2 + j);
    double x = at < static_cast<long>(audio.size()) ? audio[at] : 0.0;
    windowed[j] = 0.5 * (1 - std::cos(2 * std::numbers::pi * j / n)) * x;
  }
  std::vector<double> power(bins);
  for (int k = 0; k < bins; ++k) {
    std::complex<double> sum = 0;
    // The factor repeats every n steps of k * j, so the remainder finds it in the table: k = 200,
    // j = 399 gives 79800, remainder 200, half a turn.
    for (int j = 0; j < n; ++j) sum += windowed[j] * turns[(k * j) % n];
    power[k] = std::norm(sum);
  }
  std::vector<double> mel(filters.size() / bins);
  for (size_t m = 0; m < mel.size(); ++m) {
    double sum = 0;
    // Sums over every bin, so a band the class trimmed too far would show as a difference.
    for (int k = 0; k < bins; ++k) sum += power[k] * filters[m * bins + k];
    mel[m] = std::log10(std::max(sum, 1e-10));
  }
  return mel;
}

TEST(Spectrogram, IsWhatTheDefinitionGives) {
  std::vector<float> filters = filterBank();
  // Also stops the test when no filters could be read, as the bank is then empty.
  ASSERT_EQ(filters.size(), 80u * Spectrogram::kBins);
  std::vector<float> audio = testing::floats(testing::goForward().samples);
  audio.resize(audio.size() - 77);  // a last frame that is not whole
  Spectrogram spectrogram(filters);
  const int pad = 300;
  const std::vector<float>& made = spectrogram.of(audio, pad);
  const int frames = spectrogram.frames();
  EXPECT_EQ(frames, Spectrogram::audioFrames(audio.size()) + pad);
  std::vector<std::vector<double>> defined;
  double loudest = -10;
  for (int i = 0; i < frames; ++i) {
    defined.push_back(definedFrame(audio, i, filters));
    for (double v : defined.back()) loudest = std::max(loudest, v);
  }
  double worst = 0;
  for (int i = 0; i < frames; ++i) {
    for (int m = 0; m < 80; ++m) {
      double expected = (std::max(defined[i][m], loudest - 8) + 4) / 4;
      // The result holds a row of frames for each mel, whereas defined is indexed by frame first.
      worst = std::max(worst, std::abs(made[static_cast<size_t>(m) * frames + i] - expected));
    }
  }
  EXPECT_LT(worst, 1e-4);
  // Past the audio, the encoder hears the quietest the window allows.
  EXPECT_FLOAT_EQ(made[frames - 1], static_cast<float>((loudest - 8 + 4) / 4));
}

TEST(Spectrogram, AKeptOneGivesWhatANewOneDoes) {
  std::vector<float> speech = testing::floats(testing::librivox()[0].samples);
  auto part = [&](size_t from, size_t to) {
    return std::vector<float>(speech.begin() + static_cast<long>(from),
                              speech.begin() + static_cast<long>(to));
  };
  std::vector<float> changed = part(0, 40000);
  changed[39990] = 0.5f;  // the end of the last audio, heard again otherwise
  struct Call {
    const char* label;
    std::vector<float> audio;
    int pad;
  } calls[] = {
      {"a window's start", part(0, 16000), 100},
      {"grown by a step", part(0, 36000), 250},
      {"grown by less than a frame", part(0, 36100), 250},
      {"its end heard otherwise", changed, 250},
      {"shorter", part(0, 20001), 40},
      {"the start moved on", part(8000, 30000), 3000},
      {"less than a window", part(8000, 8300), 20},
      {"nothing", {}, 20},
      {"again", part(8000, 30000), 10},
  };
  std::vector<float> filters = filterBank();
  Spectrogram kept(filters);
  // The order of the calls matters, as each reuses frames of the one before. For "shorter", 20001
  // samples agree, so frames 0 to 123 are kept and 124 to 126 are made again, their windows now
  // running past the end.
  for (const Call& call : calls) {
    Spectrogram fresh(filters);
    const std::vector<float>& expected = fresh.of(call.audio, call.pad);
    const std::vector<float>& got = kept.of(call.audio, call.pad);
    // Equal frame counts mean equal sizes, which the memcmp below relies on.
    ASSERT_EQ(kept.frames(), fresh.frames()) << call.label;
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
        << call.label;
  }
}

}  // namespace
}  // namespace velmora
