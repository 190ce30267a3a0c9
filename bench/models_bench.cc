// Every installed English recognizer side by side on the LibriVox clips: PocketSphinx and each
// neural model and quantization. One request a clip with 2 s of silence after it, in 20 ms
// buffers, the clips one after another: WER (hyphens as spaces), CPU against PocketSphinx's in
// the same run, and the time from a new recognizer to the end of its first, empty, request
// (its model's load).
//   models_bench [read [model-prefix]]
// read: the same for unbroken speech, three and a half minutes of prose (the GPL's preamble)
// read aloud by two synthetic voices, each one request; only the models whose file name starts
// with model-prefix, if given.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "bench/bench.h"
#include "bench/voices.h"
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

struct Said {
  std::vector<float> samples;
  std::string transcript;  // lower-case words
};

std::vector<Said> clips() {
  std::vector<Said> all;
  for (const Clip& clip : librivox()) all.push_back({floats(clip.samples), clip.transcript});
  return all;
}

// The preamble as written, its lines joined.
std::string preamble() {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t from = all.find("Preamble") + 8, to = all.find("TERMS AND CONDITIONS");
  return std::regex_replace(all.substr(from, to - from), std::regex("\\s+"), " ");
}

// text's words, lower case, without punctuation.
std::string wordsOf(std::string text) {
  for (char& c : text) {
    auto u = static_cast<unsigned char>(c);
    c = std::isalnum(u) || c == '\'' ? static_cast<char>(std::tolower(u)) : ' ';
  }
  return text;
}

std::vector<Said> readAloud() {
  std::string text = preamble();
  std::vector<Said> all;
  for (const bench::Voice& voice : bench::kVoices) {
    if (voice.name == std::string("kal")) continue;  // two voices keep the run within minutes
    std::string name = "preamble-" + std::string(voice.name);
    all.push_back({bench::synthetic(text, voice, name), wordsOf(text)});
  }
  return all;
}

// Returns the CPU seconds of the corpus.
double measure(const std::string& name, SpeechService& service, const std::vector<Said>& corpus,
               double anchor) {
  double start = now();
  auto recognizer = service.recognizerForLocale("en-US");
  recognise(service, *recognizer, quiet(0.1));
  report(name + ": new recognizer -> its first request's end", (now() - start) * 1e3, "ms");
  std::vector<std::string> ours, references;
  double cpu = bench::processCpuSeconds(), audio = 0;
  for (const Said& said : corpus) {
    std::vector<float> samples = joined({said.samples, quiet(2)});
    audio += samples.size() / 16000.0;
    ours.push_back(text(recognise(service, *recognizer, samples)));
    references.push_back(text(said.transcript));
  }
  cpu = bench::processCpuSeconds() - cpu;
  report(name + ": WER", wordErrorRate(ours, references), "");
  report(name + ": CPU per audio second", cpu / audio, "s");
  if (anchor > 0) report(name + ": CPU / PocketSphinx's", cpu / anchor, "");
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  bool read = argc > 1 && std::string(argv[1]) == "read";
  std::string prefix = argc > 2 ? argv[2] : "";
  std::vector<Said> corpus = read ? readAloud() : clips();
  double anchor = measure("PocketSphinx", *newPocketSphinxSpeechService(), corpus, 0);
  std::vector<InstalledModel> models = listWhisperModels();
  std::sort(models.begin(), models.end(),
            [](auto& a, auto& b) { return a.path.filename() < b.path.filename(); });
  for (const InstalledModel& model : models) {
    std::string file = model.path.filename().string();
    bool english =
        std::find(model.languages.begin(), model.languages.end(), "en") != model.languages.end();
    if (english && file.rfind(prefix, 0) == 0)
      measure(file, *newWhisperSpeechService(model.path), corpus, anchor);
  }
}
