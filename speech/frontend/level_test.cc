#include "speech/frontend/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "testing/audio_files.h"

namespace velmora {
namespace {

// Speech-like sound: a tone whose loudness rises and falls four times a second, at peak dBFS.
std::vector<float> syllables(double seconds, double peak) {
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  double amplitude = std::pow(10.0, peak / 20) * std::sqrt(2.0);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = i / 16000.0;
    out[i] = static_cast<float>(amplitude * std::pow(std::sin(M_PI * 4 * t), 2) *
                                std::sin(2 * M_PI * 220 * t));
  }
  return out;
}

std::vector<float> noise(double seconds, double rms, unsigned seed) {
  return testing::noise(static_cast<size_t>(seconds * 16000), false, rms, seed);
}

double gainAfter(std::vector<float> audio) {
  LevelControl level;
  level.apply(audio.data(), audio.size());
  return level.gainDb();
}

struct LevelCase {
  const char* name;
  double peak;         // of the syllables, dBFS
  double floor;        // of the room, dBFS
  double least, most;  // the gain after 3 s, dB
};

TEST(LevelControl, BringsSpeechIntoRangeAndLeavesItThere) {
  const LevelCase cases[] = {
      {"as recorded", -20, -65, 0, 0},
      {"quiet speaker", -50, -85, 15, 27},
      {"very quiet speaker", -70, -85, 24, 27},  // as far as the floor may rise
      {"quiet speaker, digital silence between", -50, -200, 15, 27},
      {"loud speaker", -3, -48, -12, -6},
  };
  for (const LevelCase& c : cases) {
    std::vector<float> audio = noise(3, c.floor, 1);
    std::vector<float> speech = syllables(3, c.peak);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] += speech[i];
    double gain = gainAfter(audio);
    EXPECT_GE(gain, c.least) << c.name;
    EXPECT_LE(gain, c.most) << c.name;
  }
}

TEST(LevelControl, NeverLiftsTheBackground) {
  EXPECT_EQ(gainAfter(testing::quiet(3)), 0);  // digital silence
  EXPECT_EQ(gainAfter(noise(5, -60, 2)), 0);   // a steady floor is no speech
  // A quiet speaker in a noisy room: the floor would pass kHighestFloor.
  std::vector<float> room = noise(3, -55, 3), speech = syllables(3, -40);
  for (size_t i = 0; i < room.size(); ++i) room[i] += speech[i];
  EXPECT_LE(gainAfter(room), std::max(0.0, LevelControl::kHighestFloor + 55) + 1);
  // A room's floor after digital silence (a stream that starts with zeros) is a floor too.
  EXPECT_EQ(gainAfter(testing::joined({testing::quiet(1), noise(3, -55, 4)})), 0);
}

TEST(LevelControl, TheBackgroundFollowsTheRoomAndNotLongSpeech) {
  struct Case {
    const char* name;
    double floor;          // dBFS, for a second; then...
    double seconds, then;  // ...this long, a floor of this level...
    bool tone;             // ...and over it a steady tone at -20 dBFS, or not
    double least, most;    // the background at the end, dBFS
  } cases[] = {
      {"a steady floor", -50, 5, -50, false, -54, -49},
      {"a fan turned on, noticed within 10 s", -70, 11, -40, false, -44, -39},
      {"five seconds of a sound over the floor", -50, 5, -50, true, -54, -49},
  };
  for (const Case& c : cases) {
    std::vector<float> audio = noise(1, c.floor, 4), rest = noise(c.seconds, c.then, 5);
    for (size_t i = 0; c.tone && i < rest.size(); ++i) {
      rest[i] += static_cast<float>(0.14 * std::sin(2 * M_PI * 220 * i / 16000.0));
    }
    audio.insert(audio.end(), rest.begin(), rest.end());
    LevelControl level;
    level.apply(audio.data(), audio.size());
    EXPECT_GE(level.backgroundDb() - level.gainDb(), c.least) << c.name;
    EXPECT_LE(level.backgroundDb() - level.gainDb(), c.most) << c.name;
  }
}

TEST(LevelControl, KnowsTheSpeechLevelOnceItHasHeardEnough) {
  LevelControl level;
  std::vector<float> audio = noise(1, -70, 6), speech = syllables(0.3, -20);
  audio.insert(audio.end(), speech.begin(), speech.end());
  level.apply(audio.data(), audio.size());
  EXPECT_EQ(level.speechDb(), -HUGE_VAL);  // a word or two
  speech = syllables(3, -20);
  level.apply(speech.data(), speech.size());
  EXPECT_NEAR(level.speechDb(), -20, 4);
}

TEST(LevelControl, ChangesTheGainWithoutClicks) {
  std::vector<float> audio = syllables(2, -60);
  std::vector<float> before = audio;
  LevelControl level;
  level.apply(audio.data(), audio.size());
  // Within a frame the gain moves by at most a step of 1 dB spread over its 160 samples.
  double previous = 1;  // the gain of the last sample that shows it
  size_t last = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    if (std::abs(before[i]) < 1e-6) continue;
    double ratio = audio[i] / before[i];
    double most = std::pow(10.0, (static_cast<double>(i - last) / 160 + 0.05) / 20);
    ASSERT_LE(std::max(ratio / previous, previous / ratio), most) << i;
    previous = ratio;
    last = i;
  }
  EXPECT_GT(previous, 10);  // it did lift
}

}  // namespace
}  // namespace velmora
