/*
 * Feeds looped recordings to the recognizer as fast as it consumes them and measures the run. The
 * append loop is held back by the request's backlog, and the collector signals the end. Memory is
 * read once early and once after the result, so the two can be compared.
 */
#include "common/testing/soak.h"

#include <chrono>
#include <iterator>
#include <sstream>
#include <thread>

#include "common/speech_pocketsphinx.h"
#include "common/testing/audio_files.h"
#include "common/testing/collector.h"
#include "common/testing/memory.h"

namespace velmora::testing {

Soak continuousSpeech(double seconds, double early) {
  std::vector<int16_t> clips = librivoxWithGaps(0);
  auto service = newPocketSphinxSpeechService();
  auto recognizer = service->recognizerForLocale("en-US");
  auto request = service->newRequest();
  request->setShouldReportPartialResults(true);
  Collector c(false);
  auto task = recognizer->recognitionTask(request, c.handler());
  auto start = std::chrono::steady_clock::now();
  Soak soak;
  constexpr size_t kBlock = 1600;  // 0.1 s
  auto blocks = static_cast<size_t>(seconds * 10);
  // Each pass first waits until at most 2 s of audio are pending, so the queue stays short and
  // does not swell the memory readings.
  for (size_t block = 0, at = 0; block < blocks; ++block) {
    while (request->pendingSeconds() > 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Appended seconds less pending ones give the audio already consumed: with early at 180, block
    // 1820 and 2 s pending just reach it. The zero check keeps the first reading.
    if (!soak.earlyKiB && block / 10.0 - request->pendingSeconds() >= early) {
      soak.earlyKiB = residentKiB();
    }
    auto buffer = AudioPCMBuffer::create({16000, 1, false}, kBlock);
    buffer->setFrameLength(kBlock);
    for (size_t i = 0; i < kBlock; ++i, at = (at + 1) % clips.size()) {
      buffer->floatChannelData()[0][i] = clips[at] / 32768.0f;
    }
    request->appendAudioPCMBuffer(buffer);
  }
  request->endAudio();
  // On a timeout the result carries at most the early reading.
  if (!c.waitDone(600)) return soak;
  soak.lateKiB = residentKiB();
  soak.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard lock(c.mutex_);
  // An error also ends the wait, so only a final transcript counts as finished.
  soak.finished = c.final.has_value();
  std::istringstream words(c.final.value_or(""));
  soak.words = std::distance(std::istream_iterator<std::string>(words), {});
  return soak;
}

}  // namespace velmora::testing
