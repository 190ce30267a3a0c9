// A minute and a half of continuous speech in one request: the engine holds, memory stays flat.
#include <gtest/gtest.h>

#include "testing/soak.h"

namespace velmora::testing {
namespace {

TEST(PocketSphinxMemory, ContinuousSpeechStaysFlat) {
  Soak soak = continuousSpeech(90, 30);
  ASSERT_TRUE(soak.finished) << "the engine failed";
  RecordProperty("rss_growth_kib", std::to_string(soak.lateKiB - soak.earlyKiB));
  EXPECT_LT(soak.lateKiB - soak.earlyKiB, 5 * 1024)
      << "KiB at 30 s " << soak.earlyKiB << ", at 90 s " << soak.lateKiB;
  EXPECT_GT(soak.words, 150u);  // about 150 words a minute are spoken
}

}  // namespace
}  // namespace velmora::testing
