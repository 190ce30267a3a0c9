// The speech service: time to the first partial, CPU against the engine alone, memory.
#include <cstdlib>
#include <thread>

#include "bench/bench.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/engine.h"
#include "testing/memory.h"

using namespace velmora;
using namespace velmora::testing;
using velmora::bench::now;
using velmora::bench::report;

namespace {

// One request with samples in 20 ms buffers; waits for its end.
void recognise(SpeechService& service, SpeechRecognizer& recognizer,
               const std::vector<int16_t>& samples, Collector& c) {
  auto request = service.newRequest();
  request->setShouldReportPartialResults(true);
  auto task = recognizer.recognitionTask(request, c.handler());
  // 320 samples are 20 ms at 16 kHz, and the last buffer takes what is left: 1000 samples go as
  // 320, 320, 320 and 40.
  for (size_t at = 0; at < samples.size(); at += 320) {
    request->appendAudioPCMBuffer(
        monoBuffer(samples, at, std::min<size_t>(320, samples.size() - at)));
  }
  request->endAudio();
  c.waitDone(600);
}

// Each run makes its own service and recognizer, so none starts with a recognizer that an earlier
// run has used. The clock starts once the service exists.
void firstPartial() {
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    auto service = newPocketSphinxSpeechService();
    double start = now();
    auto recognizer = service->recognizerForLocale("en-US");
    Collector c;
    auto request = service->newRequest();
    request->setShouldReportPartialResults(true);
    auto task = recognizer->recognitionTask(request, c.handler());
    std::vector<int16_t> speech = goForward().samples;
    // The clip goes in as one buffer, so the result doesn't wait for audio to arrive at speaking
    // pace.
    request->appendAudioPCMBuffer(monoBuffer(speech, 0, speech.size()));
    request->endAudio();
    c.waitAny(60);
    times.push_back(now() - start);
    // Lets the request finish after the time is taken, so that its remaining work doesn't run into
    // the next run.
    c.waitDone(60);
  }
  report("recognizer creation -> first partial of goforward (median)",
         bench::percentile(times, 0.5), "s");
}

void cpuAgainstEngine() {
  std::vector<Clip> clips = librivox();
  DirectEngine engine;
  auto service = newPocketSphinxSpeechService();
  auto recognizer = service->recognizerForLocale("en-US");
  Collector warm;
  recognise(*service, *recognizer, goForward().samples, warm);  // the model is in
  double direct = 0, ours = 0;
  // Engine and service take turns over the same clips, so a change in the machine's speed during
  // the benchmark falls on both.
  for (int round = 0; round < 3; ++round) {
    for (const Clip& clip : clips) direct += engine.decode(clip.samples);
    double start = bench::processCpuSeconds();
    for (const Clip& clip : clips) {
      Collector c;
      recognise(*service, *recognizer, clip.samples, c);
    }
    // This is the CPU time of the whole process, the service's own threads included. The direct
    // decoding lies outside the measured stretch.
    ours += bench::processCpuSeconds() - start;
  }
  report("engine alone, CPU for the LibriVox clips x3", direct, "s");
  report("service, CPU for the LibriVox clips x3", ours, "s");
  // 1.0 would mean that the service adds nothing to the engine's work, 1.1 that it adds a tenth.
  report("service / engine CPU", ours / direct, "");
}

void memoryOverAnHour(double hours) {
  std::vector<int16_t> clipsWithGaps = librivoxWithGaps(2.5);
  auto service = newPocketSphinxSpeechService();
  auto recognizer = service->recognizerForLocale("en-US");
  double fed = 0, start = now();
  long afterFirst = 0;
  // Only whole rounds are fed, so the total can pass the target: at about 37 s a round, one hour
  // takes 98 rounds, or some 3626 s.
  while (fed < hours * 3600) {
    Collector c;  // one request per round, as velmora-hear makes one per utterance
    recognise(*service, *recognizer, clipsWithGaps, c);
    fed += clipsWithGaps.size() / 16000.0;
    // Taken once, after the first round, when the recognizer has already worked. Growth from here
    // on comes from the later requests, not from loading.
    if (!afterFirst) afterFirst = residentKiB();
  }
  report("audio fed, faster than real time", fed / 3600, "h");
  report("  in wall-clock time", now() - start, "s");
  report("RSS after the first 37 s of audio", afterFirst / 1024.0, "MiB");
  report("RSS after all of it", residentKiB() / 1024.0, "MiB");
  // VmHWM is the kernel's high-water mark for the whole process, so the peak also covers the two
  // benchmarks that main runs before this one.
  report("peak RSS", residentKiB("VmHWM:") / 1024.0, "MiB");
}

}  // namespace

int main(int argc, char** argv) {
  double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
  firstPartial();
  cpuAgainstEngine();
  memoryOverAnHour(hours);
}
