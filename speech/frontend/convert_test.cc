/*
 * Feeds EngineSamples constant signals and noise and checks the values and the number of the 16
 * kHz samples that come out. Each case gets a fresh converter, because resampler state carries
 * over between pushes. Where resampling or the front end may hold samples back, drain runs before
 * the count. The last test checks the limits of AudioPCMBuffer itself.
 */
#include "speech/frontend/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace velmora {
namespace {

// perChannel needs a value for each channel, and channels must not be 0, for which create returns
// null.
std::shared_ptr<AudioPCMBuffer> constant(double rate, uint32_t channels, uint32_t frames,
                                         std::vector<float> perChannel) {
  auto buffer = AudioPCMBuffer::create({rate, channels, false}, frames);
  buffer->setFrameLength(frames);
  for (uint32_t c = 0; c < channels; ++c) {
    std::fill_n(buffer->floatChannelData()[c], frames, perChannel[c]);
  }
  return buffer;
}

TEST(EngineSamples, AveragesClampsAndScales) {
  // The scale is 32767, so -1e30, clamped to -1, gives -32767, and 0.5 gives 16383.5, rounded to
  // 16384. A NaN channel still counts in the average: NaN and 1 make 0.5.
  struct Case {
    uint32_t channels;
    std::vector<float> values;
    int16_t expected;
  } cases[] = {
      {1, {0.5f}, 16384},
      {2, {1.0f, 0.0f}, 16384},
      {1, {NAN}, 0},
      {1, {INFINITY}, 32767},
      {1, {-1e30f}, -32767},
      {2, {NAN, 1.0f}, 16384},
      {3, {1.0f, 1.0f, -1.0f}, 10922},
  };
  for (const Case& c : cases) {
    EngineSamples convert;
    std::vector<int16_t> out;
    convert.push(*constant(16000, c.channels, 10, c.values), out);
    // At 16 kHz without a front end nothing is held back, so push alone gives all 10.
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[5], c.expected) << c.channels << " " << c.values[0];
  }
}

TEST(EngineSamples, ResamplesAStreamWithoutLosingLength) {
  for (double rate : {8000.0, 44100.0, 48000.0}) {
    EngineSamples convert;
    std::vector<int16_t> out;
    auto frames = static_cast<uint32_t>(rate / 10);  // 100 ms a buffer, one second in all
    for (int i = 0; i < 10; ++i) convert.push(*constant(rate, 2, frames, {0.25f, 0.25f}), out);
    convert.drain(out);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 2) << rate;
    // A steady signal stays steady across buffer boundaries: no clicks.
    for (size_t i = 2000; i < 14000; ++i) ASSERT_NEAR(out[i], 8192, 40) << rate << " at " << i;
  }
}

TEST(EngineSamples, TheFrontEndKeepsTheStreamsLength) {
  // A hiss held back by the burst gate comes out at the end of the stream.
  for (double rate : {16000.0, 48000.0}) {
    // Declared before the converter, which keeps pointers to both, so that they are destroyed
    // after it.
    LevelControl level;
    NoiseSuppressor noise;
    EngineSamples convert(&level, &noise);
    std::vector<int16_t> out;
    auto frames = static_cast<uint32_t>(rate / 100);
    // 100 ms of silence, then 400 ms of noise: 8000 samples at 16 kHz whatever the input rate.
    for (int i = 0; i < 50; ++i) {
      auto buffer = constant(rate, 1, frames, {0});
      for (uint32_t k = 0; k < frames; ++k) {
        buffer->floatChannelData()[0][k] =
            i < 10 ? 0.0f : static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) - 0.5f;
      }
      convert.push(*buffer, out);
    }
    convert.drain(out);
    EXPECT_NEAR(static_cast<double>(out.size()), 8000, 2) << rate;
  }
}

TEST(EngineSamples, RatesOutsideWhatIsTakenGiveNothing) {
  // A rate of 1e-30 once made the resampler's room overflow its size.
  for (double rate : {0.0, -16000.0, 1e-30, 999.0, 1e7, double(NAN), double(INFINITY)}) {
    EngineSamples convert;
    std::vector<int16_t> out;
    convert.push(*constant(rate, 1, 1024, {0.5f}), out);
    convert.drain(out);
    EXPECT_TRUE(out.empty()) << rate;
  }
  // Both limits are themselves taken: 1000 frames give 16000 samples at 1 kHz and 16 at 1 MHz.
  for (double rate : {1000.0, 1e6}) {
    EngineSamples convert;
    std::vector<int16_t> out;
    convert.push(*constant(rate, 1, 1000, {0.5f}), out);
    convert.drain(out);
    EXPECT_NEAR(out.size(), 1000 * 16000 / rate, 2) << rate;
  }
}

TEST(AudioPCMBuffer, CapacityAndLength) {
  EXPECT_EQ(AudioPCMBuffer::create({16000, 0, false}, 10), nullptr);
  auto buffer = AudioPCMBuffer::create({16000, 2, false}, 10);
  ASSERT_TRUE(buffer);
  // A length beyond the capacity is cut to it.
  buffer->setFrameLength(11);
  EXPECT_EQ(buffer->frameLength(), 10u);
  EXPECT_NE(buffer->floatChannelData()[0], buffer->floatChannelData()[1]);
}

}  // namespace
}  // namespace velmora
