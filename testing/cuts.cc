/*
 * Queues the whole recording on one request before recognition starts, then runs one task per cut,
 * carrying what each leaves unheard into a fresh request for the next task.
 */
#include "testing/cuts.h"

#include <algorithm>

#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/timing.h"

namespace velmora::testing {

bool recogniseInCuts(SpeechService& service, SpeechRecognizer& recognizer,
                     const std::vector<int16_t>& samples, const std::vector<double>& cuts,
                     double timeout) {
  auto request = service.newRequest();
  for (size_t at = 0; at < samples.size(); at += 1001) {
    request->appendAudioPCMBuffer(
        monoBuffer(samples, at, std::min<size_t>(1001, samples.size() - at)));
  }
  for (double cut : cuts) {
    Collector c;
    auto task = recognizer.recognitionTask(request, c.handler());
    // Gives up after 1000 polls, so a stalled task cannot hang the loop, and leaves early when
    // nothing is pending, as no more audio arrives to reach the cut.
    for (int i = 0; i < 1000 && request->heardSeconds() < cut && request->pendingSeconds() > 0;
         ++i) {
      pause(0.01);
    }
    task->cancel();
    auto next = service.newRequest();
    for (auto& buffer : request->takeUnheard()) next->appendAudioPCMBuffer(std::move(buffer));
    request = next;
  }
  Collector last;
  auto task = recognizer.recognitionTask(request, last.handler());
  request->endAudio();
  return last.waitDone(timeout);
}

}  // namespace velmora::testing
