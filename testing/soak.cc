/*
 * Streams looped clips to one recognition request and samples this process's memory twice, early
 * on and after the task has ended.
 */
#include "testing/soak.h"

#include <chrono>
#include <iterator>
#include <sstream>
#include <thread>

#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/memory.h"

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
  // Whole blocks only: 12.34 s becomes 123 blocks, 12.3 s of audio.
  auto blocks = static_cast<size_t>(seconds * 10);
  for (size_t n = 0, at = 0; n < blocks; ++n) {
    while (request->pendingSeconds() > 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Audio appended less audio pending is audio decoded: with 620 blocks sent and 2 s pending, 60
    // s. An earlyKiB of 0 marks the figure as not yet taken.
    if (!soak.earlyKiB && n / 10.0 - request->pendingSeconds() >= early) {
      soak.earlyKiB = residentKiB();
    }
    std::vector<int16_t> block(kBlock);
    for (int16_t& sample : block) sample = clips[at++ % clips.size()];
    request->appendAudioPCMBuffer(monoBuffer(block, 0, kBlock));
  }
  request->endAudio();
  // On a timeout finished stays false, and the late figures and word count stay 0.
  if (!c.waitDone(600)) return soak;
  soak.lateKiB = residentKiB();
  soak.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  soak.finished = c.final().has_value();
  std::istringstream words(c.final().value_or(""));
  soak.words = std::distance(std::istream_iterator<std::string>(words), {});
  return soak;
}

}  // namespace velmora::testing
