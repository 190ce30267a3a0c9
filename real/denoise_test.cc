#include "real/denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/audio_files.h"

namespace velmora {
namespace {

constexpr size_t kFrame = NoiseSuppressor::kFrame;

std::vector<int16_t> samples(const std::vector<float>& audio) {
  std::vector<int16_t> out;
  for (float x : audio) out.push_back(static_cast<int16_t>(std::lrint(x * 32767)));
  return out;
}

// Each frame's background in turn; the output after draining.
std::vector<int16_t> suppressed(const std::vector<int16_t>& in,
                                const std::vector<double>& backgrounds) {
  NoiseSuppressor noise;
  std::vector<int16_t> out;
  for (size_t k = 0; k * kFrame < in.size(); ++k) noise.push(&in[k * kFrame], backgrounds[k], out);
  noise.drain(out);
  return out;
}

double levelDb(const std::vector<int16_t>& s, size_t from, size_t to) {
  double energy = 0;
  for (size_t i = from; i < to; ++i) energy += static_cast<double>(s[i]) * s[i];
  return 10 * std::log10(energy / (to - from) / (32767.0 * 32767.0) + 1e-20);
}

TEST(NoiseSuppressor, StartsAndStopsWithTheBackgroundLosingAndRepeatingNothing) {
  // Loud, varied audio, so that any frame out of place shows.
  std::vector<int16_t> in = samples(testing::noise(60 * kFrame, false, -12, 3));
  std::vector<double> backgrounds;
  for (double db : {-70.0, -40.0, -48.0, -55.0, -40.0})
    backgrounds.resize(backgrounds.size() + 12, db);
  std::vector<int16_t> out = suppressed(in, backgrounds);
  ASSERT_EQ(out.size(), in.size());
  // On above -45 dBFS, and kept on down to -51: frames 12 to 35 and 48 on are cleaned.
  for (size_t k = 0; k < 60; ++k) {
    bool cleaned = (k >= 12 && k < 36) || k >= 48;
    bool same = std::equal(&in[k * kFrame], &in[(k + 1) * kFrame], &out[k * kFrame]);
    EXPECT_EQ(same, !cleaned) << "frame " << k;
  }
}

TEST(NoiseSuppressor, TakesALoudFloorDownAndKeepsTheSoundOverIt) {
  // Three seconds of a -40 dBFS white floor, a tone in the middle of the last one.
  std::vector<float> audio = testing::noise(48000, false, -40, 1);
  for (size_t i = 40000; i < 44000; ++i) audio[i] += 0.1f * std::sin(2 * M_PI * 440 * i / 16000.0);
  std::vector<int16_t> in = samples(audio);
  std::vector<int16_t> out = suppressed(in, std::vector<double>(300, -40));
  ASSERT_EQ(out.size(), in.size());
  EXPECT_LT(levelDb(out, 32000, 40000), levelDb(in, 32000, 40000) - 10);
  EXPECT_NEAR(levelDb(out, 40800, 43200), levelDb(in, 40800, 43200), 1.5);
}

}  // namespace
}  // namespace velmora
