// Every installed English recognizer side by side on the LibriVox clips: PocketSphinx and each
// neural model and quantization. One request a clip with 2 s of silence after it, in 20 ms
// buffers, the clips one after another: WER (hyphens as spaces), CPU against PocketSphinx's in
// the same run, and the time from a new recognizer to the end of its first, empty, request
// (its model's load).
#include <algorithm>
#include <filesystem>
#include <functional>

#include "bench/bench.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/speech_whisper.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/engine.h"

using namespace velmora;
using namespace velmora::testing;
using velmora::bench::now;
using velmora::bench::report;

namespace {

std::string text(const std::string& hyphenated) {
  std::string spaced = hyphenated;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  return spaced;
}

// The request's final text ("" for none) once audio in 20 ms buffers has ended.
std::string recognise(SpeechService& service, SpeechRecognizer& recognizer,
                      const std::vector<float>& audio) {
  Collector c;
  auto request = service.newRequest();
  request->setShouldReportPartialResults(true);
  auto task = recognizer.recognitionTask(request, c.handler());
  appendInSlicesAndEnd(*request, audio);
  c.waitDone(600);
  return c.final().value_or("");
}

// Returns the CPU seconds of the clips.
double measure(const std::string& name, SpeechService& service, double anchor) {
  double start = now();
  auto recognizer = service.recognizerForLocale("en-US");
  recognise(service, *recognizer, quiet(0.1));
  report(name + ": new recognizer -> its first request's end", (now() - start) * 1e3, "ms");
  std::vector<std::string> ours, references;
  double cpu = bench::processCpuSeconds(), audio = 0;
  for (const Clip& clip : librivox()) {
    std::vector<float> samples = joined({floats(clip.samples), quiet(2)});
    audio += samples.size() / 16000.0;
    ours.push_back(text(recognise(service, *recognizer, samples)));
    references.push_back(text(clip.transcript));
  }
  cpu = bench::processCpuSeconds() - cpu;
  report(name + ": WER", wordErrorRate(ours, references), "");
  report(name + ": CPU per audio second", cpu / audio, "s");
  if (anchor > 0) report(name + ": CPU / PocketSphinx's", cpu / anchor, "");
  return cpu;
}

}  // namespace

int main() {
  double anchor = measure("PocketSphinx", *newPocketSphinxSpeechService(), 0);
  std::vector<InstalledModel> models = listWhisperModels();
  std::sort(models.begin(), models.end(),
            [](auto& a, auto& b) { return a.path.filename() < b.path.filename(); });
  for (const InstalledModel& model : models) {
    if (std::find(model.languages.begin(), model.languages.end(), "en") == model.languages.end())
      continue;
    measure(model.path.filename().string(), *newWhisperSpeechService(model.path), anchor);
  }
}
