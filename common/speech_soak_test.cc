// Ten minutes of continuous speech in one request: no engine failure, flat memory.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <thread>

#include "common/speech_pocketsphinx.h"
#include "common/testing/audio_files.h"
#include "common/testing/collector.h"
#include "common/testing/memory.h"

namespace velmora::testing {
namespace {

TEST(PocketSphinxSoak, TenMinutesOfSpeechWithoutGaps) {
  std::vector<int16_t> clips = librivoxWithGaps(0);
  auto service = newPocketSphinxSpeechService();
  auto recognizer = service->recognizerForLocale("en-US");
  auto request = service->newRequest();
  request->setShouldReportPartialResults(true);
  // Keeping just the latest partial stops the collector's own list from growing and counting in
  // the memory comparison at the end.
  Collector c(false);
  auto task = recognizer->recognitionTask(request, c.handler());
  constexpr size_t kSecond = 16000, kMinutes = 10;
  constexpr double kPace = 3;  // times real time, below the decoder's speed
  auto start = std::chrono::steady_clock::now();
  long early = 0;
  // at carries on across buffers and wraps at the end of clips, so the recordings repeat without a
  // break through all 600 one-second buffers.
  for (size_t second = 0, at = 0; second < kMinutes * 60; ++second) {
    auto buffer = AudioPCMBuffer::create({16000, 1, false}, kSecond);
    buffer->setFrameLength(kSecond);
    for (size_t i = 0; i < kSecond; ++i, at = (at + 1) % clips.size()) {
      buffer->floatChannelData()[0][i] = clips[at] / 32768.0f;
    }
    request->appendAudioPCMBuffer(buffer);
    // The deadline is counted from start, not from the last append, so time spent filling buffers
    // does not add up. At pace 3 the 180th buffer is followed by a wait until 60 s, and the whole
    // feed takes about 200 s.
    std::this_thread::sleep_until(start + std::chrono::duration<double>((second + 1) / kPace));
    if (second == 180) early = residentKiB();
  }
  request->endAudio();
  ASSERT_TRUE(c.waitDone(300));
  // waitDone also returns true on an error, so a missing final is what marks a failed run.
  ASSERT_TRUE(c.final) << "the engine failed";
  long late = residentKiB();
  RecordProperty("rss_growth_kib", std::to_string(late - early));
  EXPECT_LT(late - early, 10 * 1024) << "KiB at 3 min " << early << ", at 10 min " << late;
  std::istringstream words(*c.final);
  size_t count = std::distance(std::istream_iterator<std::string>(words), {});
  EXPECT_GT(count, 1000u);  // about 150 words a minute are spoken
}

}  // namespace
}  // namespace velmora::testing
