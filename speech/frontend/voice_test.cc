#include "speech/frontend/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "speech/frontend/convert.h"
#include "speech/frontend/denoise.h"
#include "speech/frontend/level.h"
#include "testing/audio_files.h"

namespace velmora {
namespace {

constexpr double kRate = 16000;

// seconds of sound at dBFS: a steady tone (hum), white noise (a fan), or digital silence.
std::vector<int16_t> sound(double seconds, double db, bool tone, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss;
  // db is the RMS level; the tone's factor of sqrt(2) gives it the same RMS as the unit-variance
  // noise. At -200 dB every sample truncates to 0, which makes true digital silence.
  double amplitude = 32767 * std::pow(10, db / 20);
  std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < out.size(); ++i) {
    double x = tone ? std::sqrt(2) * std::sin(2 * M_PI * 100 * i / kRate) : gauss(random);
    out[i] = static_cast<int16_t>(std::clamp(x * amplitude, -32768.0, 32767.0));
  }
  return out;
}

// Syllables: 200 ms rising to db and falling again over a floor at floorDb, over seconds.
std::vector<int16_t> syllables(double seconds, double db, double floorDb) {
  std::vector<int16_t> out = sound(seconds, floorDb, false, 7);
  // A seed other than the floor's keeps the two noises from being copies of each other.
  std::vector<int16_t> voice = sound(seconds, db, false, 8);
  const size_t syllable = static_cast<size_t>(0.2 * kRate);
  for (size_t i = 0; i < out.size(); ++i) {
    // Zero at the start of each 3200-sample syllable and 1 at its middle, so only the middle
    // reaches db.
    double envelope = std::pow(std::sin(M_PI * static_cast<double>(i % syllable) / syllable), 2);
    out[i] = static_cast<int16_t>(std::clamp(out[i] + envelope * voice[i], -32768.0, 32767.0));
  }
  return out;
}

// seconds of a pink floor at dBFS (much of its power below 80 Hz), as it came or as the noise
// suppressor leaves it once it has learnt it (2 s).
std::vector<int16_t> pinkFloor(double seconds, double db, bool suppressed) {
  // Two seconds more than asked for are made and cut off in both returns, so both variants cover
  // the same stretch of noise.
  std::vector<int16_t> in;
  for (float x : testing::noise(static_cast<size_t>((seconds + 2) * kRate), true, db, 3)) {
    in.push_back(static_cast<int16_t>(std::lrint(x * 32767)));
  }
  if (!suppressed) return {in.begin() + 2 * static_cast<long>(kRate), in.end()};
  // The default threshold of -45 would leave the -50 dBFS floor untouched.
  NoiseSuppressor noise(-55);
  std::vector<int16_t> out;
  for (size_t at = 0; at + NoiseSuppressor::kFrame <= in.size(); at += NoiseSuppressor::kFrame) {
    noise.push(&in[at], db, -INFINITY, out);
  }
  return {out.begin() + 2 * static_cast<long>(kRate), out.end()};
}

double voicedShare(VoiceDetector& voice, const std::vector<int16_t>& samples) {
  std::vector<bool> flags;
  voice.push(samples.data(), samples.size(), flags);
  return flags.empty() ? 0 : std::count(flags.begin(), flags.end(), true) / double(flags.size());
}

TEST(VoiceDetector, BackgroundsAreNoVoiceOnceSettled) {
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
  } cases[] = {
      {"digital silence", sound(3, -200, false)},
      {"a -50 dBFS fan", sound(3, -50, false)},
      {"a -30 dBFS fan", sound(3, -30, false)},
      {"a -25 dBFS hum", sound(3, -25, true)},
      {"a -65 dBFS murmur", syllables(3, -65, -90)},
      {"a -50 dBFS pink floor", pinkFloor(20, -50, false)},
      {"the same with its steady part taken out", pinkFloor(20, -50, true)},
      {"a -30 dBFS pink floor, taken out", pinkFloor(20, -30, true)},
  };
  for (auto& c : cases) {
    VoiceDetector voice;
    // 24000 samples are 150 frames, the whole floor window.
    voicedShare(voice, std::vector<int16_t>(c.samples.begin(), c.samples.begin() + 24000));
    // Allows one voiced frame in the 300 of a 3 s sound.
    EXPECT_LT(voicedShare(voice, c.samples), 0.005) << c.name;
  }
}

TEST(VoiceDetector, SpeechStandsOutOfItsBackground) {
  const std::pair<double, double> cases[] = {{-20, -200}, {-20, -50}, {-30, -50}, {-20, -35}};
  for (auto [db, floorDb] : cases) {
    VoiceDetector voice;
    // Sets the floor before the syllables start; with -200 there is none, and the syllables' own
    // soft edges must provide it.
    voicedShare(voice, sound(1, floorDb, false));
    double share = voicedShare(voice, syllables(2, db, floorDb));
    EXPECT_GT(share, 0.5) << db << " over " << floorDb;
  }
}

TEST(VoiceDetector, AHumThatStartsBecomesBackground) {
  VoiceDetector voice;
  voicedShare(voice, sound(1, -60, false));
  // 1.6 s is 160 frames, more than the window's 150, so the quiet frames before the hum have
  // dropped out and the hum is its own floor.
  voicedShare(voice, sound(1.6, -30, true));
  EXPECT_EQ(voicedShare(voice, sound(3, -30, true)), 0);
}

// The whole front end as a neural engine has it, then the detector: speech over a quiet room's
// floor, and the floor after it. The noise suppressor may be on at the speech's end (the level
// control reads a long sentence's quietest gaps as a background louder than the room's); when
// it stopped, the floor stepped back up 15 dB and stood out as voice for the detector's 1.5 s.
TEST(VoiceDetector, TheFloorAfterSpeechIsNoVoice) {
  std::vector<testing::Clip> clips = testing::librivox();
  clips.push_back(testing::goForward());
  for (const testing::Clip& clip : clips) {
    for (double floorDb : {-62.0, -60.0, -58.0}) {
      std::vector<float> audio = testing::withFloor(
          testing::joined({testing::quiet(1), testing::floats(clip.samples), testing::quiet(2)}),
          false, floorDb, 9);
      LevelControl level;
      NoiseSuppressor noise(-55, true);
      EngineSamples convert(&level, &noise);
      std::vector<int16_t> engine;
      for (size_t at = 0; at < audio.size(); at += 320) {
        size_t n = std::min<size_t>(320, audio.size() - at);
        convert.push(*testing::bufferOf({audio.begin() + at, audio.begin() + at + n}, kRate, 1),
                     engine);
      }
      VoiceDetector voice;
      std::vector<bool> voiced;
      voice.push(engine.data(), engine.size(), voiced);
      auto last = std::find(voiced.rbegin(), voiced.rend(), true);
      double quietAfter = (last - voiced.rbegin()) * (VoiceDetector::kFrame / kRate);
      EXPECT_GT(quietAfter, 1.7) << clip.name << " over " << floorDb << " dBFS";
    }
  }
}

}  // namespace
}  // namespace velmora
