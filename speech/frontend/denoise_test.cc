#include "speech/frontend/denoise.h"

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

struct Room {
  double background, speech;  // dBFS; speech -infinity while not known
};

// Each frame's room in turn; the output after draining.
std::vector<int16_t> suppressed(const std::vector<int16_t>& in, const std::vector<Room>& rooms,
                                double onAboveDb = NoiseSuppressor::kOnAbove,
                                bool restoreSlowly = false) {
  NoiseSuppressor noise(onAboveDb, restoreSlowly);
  std::vector<int16_t> out;
  for (size_t k = 0; k * kFrame < in.size(); ++k) {
    noise.push(&in[k * kFrame], rooms[k].background, rooms[k].speech, out);
  }
  noise.drain(out);
  return out;
}

double levelDb(const std::vector<int16_t>& s, size_t from, size_t to) {
  return testing::rmsDb(testing::floats(s), from, to);
}

struct Segment {
  Room room;
  bool cleaned;  // whether the segment's frames come out cleaned
};

// Frames of loud, varied audio, so that any frame out of place shows, through the segments'
// rooms in turn. A loud background starts the suppressor kOnAfterFrames into its segment.
void expectCleaned(const std::vector<Segment>& segments, double onAboveDb) {
  constexpr size_t kFrames = 40;  // a segment's
  std::vector<int16_t> in =
      samples(testing::noise(std::size(segments) * kFrames * kFrame, false, -12, 3));
  std::vector<Room> rooms;
  for (const auto& s : segments) rooms.resize(rooms.size() + kFrames, s.room);
  std::vector<int16_t> out = suppressed(in, rooms, onAboveDb);
  ASSERT_EQ(out.size(), in.size());
  for (size_t k = 0; k < rooms.size(); ++k) {
    bool same = std::equal(&in[k * kFrame], &in[(k + 1) * kFrame], &out[k * kFrame]);
    bool drained = k + 1 == rooms.size();  // held back at the end: out as it came
    size_t segment = k / kFrames;
    const Segment& s = segments[segment];
    bool starting = s.cleaned && s.room.background > onAboveDb &&
                    (segment == 0 || !segments[segment - 1].cleaned) &&
                    k % kFrames + 1 < NoiseSuppressor::kOnAfterFrames;
    EXPECT_EQ(same, drained || starting || !s.cleaned)
        << "frame " << k << ", on above " << onAboveDb;
  }
}

constexpr double kUnknown = -HUGE_VAL;

TEST(NoiseSuppressor, StartsAndStopsWithTheRoomLosingAndRepeatingNothing) {
  const std::vector<Segment> segments = {
      {{-70, kUnknown}, false}, {{-40, kUnknown}, true},  // a loud background
      {{-48, kUnknown}, true},                            // kept on down to -51 dBFS
      {{-55, kUnknown}, false}, {{-55, -25}, false},      // normal speech over a quiet one
      {{-60, -40}, true},                                 // a quiet speaker over it
      {{-60, -34}, true},                                 // kept on up to 27 dB above it
      {{-60, -30}, false},      {{-40, -10}, true},
  };
  expectCleaned(segments, NoiseSuppressor::kOnAbove);
}

// A stream drained at a cut and then going on: the frames after it come out as they would have
// without the cut, cleaned with the estimate learnt before it; none is lost or given twice.
TEST(NoiseSuppressor, ADrainInsideAStreamLeavesTheRestAsItWas) {
  constexpr size_t kCut = NoiseSuppressor::kOnAfterFrames + 5;  // once it has started
  std::vector<int16_t> in = samples(testing::noise(2 * kCut * kFrame, false, -40, 4));
  NoiseSuppressor whole, cut;
  std::vector<int16_t> unbroken, parts;
  for (size_t k = 0; k < 2 * kCut; ++k) {
    whole.push(&in[k * kFrame], -40, kUnknown, unbroken);
    cut.push(&in[k * kFrame], -40, kUnknown, parts);
    if (k == kCut) cut.drain(parts);
  }
  ASSERT_EQ(parts.size(), unbroken.size());
  EXPECT_TRUE(std::equal(&in[kCut * kFrame], &in[(kCut + 1) * kFrame], &parts[kCut * kFrame]));
  EXPECT_TRUE(std::equal(unbroken.begin() + static_cast<ptrdiff_t>((kCut + 1) * kFrame),
                         unbroken.end(),
                         parts.begin() + static_cast<ptrdiff_t>((kCut + 1) * kFrame)));
  EXPECT_FALSE(
      std::equal(&in[(kCut + 1) * kFrame], &in[(kCut + 2) * kFrame], &parts[(kCut + 1) * kFrame]));
}

TEST(NoiseSuppressor, StartsFromTheBackgroundItIsGiven) {
  expectCleaned({{{-58, -20}, false}, {{-52, -20}, true}, {{-58, -20}, true}, {{-62, -20}, false}},
                -55);
}

// A room read as loud for a moment, as a soft end of speech can be, is no loud room.
TEST(NoiseSuppressor, AMomentsLoudReadingStartsNothing) {
  std::vector<int16_t> in = samples(testing::noise(100 * kFrame, false, -12, 5));
  std::vector<Room> rooms(100, {-60, -20});
  for (size_t k = 50; k < 50 + NoiseSuppressor::kOnAfterFrames - 1; ++k) rooms[k] = {-52, -20};
  std::vector<int16_t> out = suppressed(in, rooms, -55);
  EXPECT_EQ(out, in);
}

// Stopping, it may bring the floor back up slowly, as it was once it has come back.
TEST(NoiseSuppressor, AfterStoppingTheNoiseComesBackSlowly) {
  std::vector<int16_t> in = samples(testing::noise(8 * 16000, false, -40, 6));
  std::vector<Room> rooms(800, {-70, kUnknown});
  std::fill(rooms.begin(), rooms.begin() + 200, Room{-40, kUnknown});  // on, then off at 2 s
  std::vector<int16_t> out = suppressed(in, rooms, NoiseSuppressor::kOnAbove, true);
  ASSERT_EQ(out.size(), in.size());
  double before = NoiseSuppressor::kSuppressDb - 1;
  for (size_t at = 32000; at < 112000; at += 8000) {
    double lost = levelDb(out, at, at + 8000) - levelDb(in, at, at + 8000);
    EXPECT_LT(lost, before + 2.5) << at / 16000.0 << " s";  // 3 dB/s, over half a second
    EXPECT_GE(lost, before) << at / 16000.0 << " s";
    before = lost;
  }
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 112000, out.end() - kFrame),
            std::vector<int16_t>(in.begin() + 112000, in.end() - kFrame));
}

TEST(NoiseSuppressor, TakesALoudFloorDownAndKeepsTheSoundOverIt) {
  // Three seconds of a -40 dBFS white floor, a tone in the middle of the last one.
  std::vector<float> audio = testing::noise(48000, false, -40, 1);
  for (size_t i = 40000; i < 44000; ++i) audio[i] += 0.1f * std::sin(2 * M_PI * 440 * i / 16000.0);
  std::vector<int16_t> in = samples(audio);
  std::vector<int16_t> out = suppressed(in, std::vector<Room>(300, {-40, -HUGE_VAL}));
  ASSERT_EQ(out.size(), in.size());
  EXPECT_LT(levelDb(out, 32000, 40000), levelDb(in, 32000, 40000) - 10);
  EXPECT_NEAR(levelDb(out, 40800, 43200), levelDb(in, 40800, 43200), 1.5);
}

}  // namespace
}  // namespace velmora
