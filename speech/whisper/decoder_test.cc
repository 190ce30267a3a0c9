// The decoder on real recordings, with the smallest installed English model.
#include "speech/whisper/decoder.h"

#include <gtest/gtest.h>

#include "testing/audio_files.h"
#include "testing/whisper_models.h"

namespace velmora::testing {
namespace {

// Each clip's first seconds, growing as a window does: no segment ends past the encoder's
// context, the audio and a margin of half a second (whisper.cpp ends a segment closed without
// a timestamp at 30 s). Trimmed to the audio, the context ends long before the model's 30 s,
// and a timestamp past it points at nothing; whisper took one once and ended the segment
// there, after its first word.
TEST(WhisperDecoder, NoSegmentEndsPastItsAudio) {
  WhisperDecoder decoder(smallestWhisperModel("en"), "en");
  ASSERT_TRUE(decoder.load());
  std::vector<Clip> clips = librivox();
  clips.push_back(goForward());
  size_t decodes = 0;
  for (const Clip& clip : clips) {
    std::vector<float> audio = floats(clip.samples);
    for (size_t n = 16000; n < audio.size() + 8000; n += 8000) {
      std::vector<float> window(audio.begin(), audio.begin() + std::min(n, audio.size()));
      auto segments = decoder.decode(window, [] { return false; });
      ASSERT_TRUE(segments);
      ++decodes;
      for (const WhisperSegment& s : *segments) {
        bool beyond = s.to > window.size() / 16000.0 + 0.7 && s.to < 30;
        EXPECT_FALSE(beyond) << clip.name << ", " << window.size() / 16000.0 << " s: \"" << s.text
                             << "\" ends at " << s.to << " s";
      }
    }
  }
  EXPECT_GT(decodes, 50u);
}

}  // namespace
}  // namespace velmora::testing
