#include "speech/frontend/burst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/audio_files.h"

namespace velmora {
namespace {

using testing::hiss;
using testing::joined;
using testing::quiet;
using testing::rmsDb;

std::vector<float> gated(const std::vector<float>& in, BurstGate& gate, size_t chunk = 333) {
  std::vector<float> out;
  for (size_t at = 0; at < in.size(); at += chunk) {
    gate.push(in.data() + at, std::min(chunk, in.size() - at), out);
  }
  gate.drain(out);
  return out;
}

struct Room {
  const char* name;
  double floorDb;  // a white floor under everything; 0 for digital silence
};
const Room kRooms[] = {
    {"digital silence", 0}, {"dither", -90}, {"quiet room", -60}, {"noisy room", -40}};

std::vector<float> inRoom(std::vector<float> audio, const Room& room, unsigned seed) {
  if (room.floorDb == 0) return audio;
  return testing::withFloor(std::move(audio), false, room.floorDb, seed);
}

TEST(BurstGate, TakesOutALoudHissAndNothingElse) {
  for (const Room& room : kRooms) {
    for (double seconds : {0.5, 2.0}) {
      for (float loudness : {0.1f, 0.3f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << room.name << ", " << seconds << " s at " << loudness);
        std::vector<float> command = testing::floats(testing::goForward().samples);
        std::vector<float> in =
            inRoom(joined({quiet(1), hiss(seconds, loudness, 7), quiet(0.5), command}), room, 3);
        BurstGate gate;
        std::vector<float> out = gated(in, gate);
        ASSERT_EQ(out.size(), in.size());
        size_t burstEnd = static_cast<size_t>((1 + seconds) * 16000);
        // The whole hiss is no louder than the room (digital silence: nearly silent).
        EXPECT_LT(rmsDb(out, 16000, burstEnd), (room.floorDb == 0 ? -90 : room.floorDb) + 3);
        // Before the hiss and from 30 ms after it, every sample as it came.
        for (size_t i = 0; i < in.size(); ++i) {
          if (i >= 16000 && i < burstEnd + 480) continue;
          ASSERT_EQ(out[i], in[i]) << i;
        }
      }
    }
  }
}

TEST(BurstGate, PassesSpeechAsItCame) {
  std::vector<testing::Clip> clips = testing::librivox();
  for (testing::Clip& c : testing::cards()) clips.push_back(std::move(c));
  clips.push_back(testing::goForward());
  for (const Room& room : kRooms) {
    for (double db : {0.0, 10.0}) {  // as recorded, and loud enough to clip
      for (const testing::Clip& clip : clips) {
        // The room's sound starts after digital silence, as when a recording starts.
        std::vector<float> speech = testing::scaled(testing::floats(clip.samples), db);
        std::vector<float> in = joined({quiet(1), inRoom(speech, room, 5), quiet(0.5)});
        BurstGate gate;
        EXPECT_EQ(gated(in, gate), in) << clip.name << " in a " << room.name << " at +" << db;
        EXPECT_EQ(gate.framesTakenOut(), 0u);
      }
    }
  }
}

TEST(BurstGate, HoldsBackNoMoreThanASoundThatMayBeSpeech) {
  // A hiss of 150 ms, shorter than a sound to take out: held back while it lasts, then passed
  // on whole when the quiet after it begins.
  std::vector<float> in = joined({quiet(0.5), hiss(0.15, 0.3f, 9), quiet(0.5)});
  BurstGate gate;
  std::vector<float> out;
  size_t hissEnd = static_cast<size_t>(0.65 * 16000);
  gate.push(in.data(), hissEnd, out);
  EXPECT_GE(out.size(), hissEnd - BurstGate::kBurstFrames * 160);
  gate.push(in.data() + hissEnd, in.size() - hissEnd, out);
  EXPECT_EQ(out, in);
  EXPECT_EQ(gate.framesTakenOut(), 0u);
  // The end of the stream releases a sound still held back.
  BurstGate ending;
  out.clear();
  ending.push(in.data(), hissEnd, out);
  ending.drain(out);
  EXPECT_EQ(out, std::vector<float>(in.begin(), in.begin() + hissEnd));
}

TEST(BurstGate, ANoiseThatStaysIsTheNewBackground) {
  std::vector<float> in = joined({quiet(0.5), hiss(6, 0.05f, 11)});
  BurstGate gate;
  std::vector<float> out = gated(in, gate);
  size_t passing = (50 + BurstGate::kLongestFrames + 2) * 160;
  EXPECT_EQ(std::vector<float>(out.begin() + passing, out.end()),
            std::vector<float>(in.begin() + passing, in.end()));
}

}  // namespace
}  // namespace velmora
