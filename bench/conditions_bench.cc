// Recognition in real rooms: real and synthetic speech from the first sample, under a noise floor,
// after a loud burst, at other levels, quiet over a floor and in a reverberant room; WER, exact
// commands and CPU per condition.
//   conditions_bench [--set "-flag value ..."] [--model FILE [--ceiling PROGRAM]]
//                    [--only prefix,...] [--show yes]
// --set adds decoder options to the service's (a sweep; "vocabulary N" among them, see
// speech/pocketsphinx/decoder.h); --model runs whisper.cpp's model FILE instead; --ceiling also
// gives each condition's utterances as whole files to PROGRAM, whisper.cpp's command-line program
// (whisper-cli in its build), with the same model: the model's own best, scored alike; --only
// runs the conditions whose name starts with one of the prefixes (separated by commas). Synthetic
// voices come from festival, espeak-ng and Piper (bench/voices.h), the room from sox; both are made
// once into build/plain/conditions/. The natural voices' figures are reported apart.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "bench/bench.h"
#include "bench/voices.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "speech/whisper/speech_whisper.h"
#include "speech/whisper/transcript.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/engine.h"
#include "testing/voices.h"
#include "text/formatter.h"

using namespace velmora;
using namespace velmora::testing;
using velmora::bench::now;
using velmora::bench::percentile;
using velmora::bench::report;
using velmora::bench::run;

namespace {

const std::string& kCache = bench::kMadeAudio;
constexpr size_t kRecognizers = 12;
bool show = false;           // --show: each utterance's text beside its reference, on stderr
std::string model;           // --model: a whisper.cpp model file in place of PocketSphinx
std::string ceilingProgram;  // --ceiling: whisper.cpp's own program, the model's ceiling

struct Utterance {
  std::string name;
  std::vector<float> samples;  // 16 kHz mono, without padding
  std::string reference;       // lower-case words
  bool command;                // short, as said to an assistant
  bool natural = false;        // said by a neural voice trained on a person's recordings
};

std::vector<float> synthetic(const std::string& text, const bench::Voice& voice, int n) {
  return bench::synthetic(text, voice, voice.name + std::string("-") + std::to_string(n));
}

std::vector<Utterance> corpus() {
  std::filesystem::create_directories(kCache);
  std::vector<Utterance> all;
  Clip go = goForward();
  all.push_back({go.name, floats(go.samples), go.transcript, true});
  for (const Clip& c : cards()) all.push_back({c.name, floats(c.samples), c.transcript, true});
  for (const Clip& c : librivox()) all.push_back({c.name, floats(c.samples), c.transcript, false});
  std::vector<std::string> texts = bench::commandTexts(40);
  for (const bench::Voice& voice : bench::kVoices) {
    for (size_t i = 0; i < texts.size(); ++i) {
      all.push_back({std::string(voice.name) + "/" + std::to_string(i),
                     synthetic(texts[i], voice, static_cast<int>(i)), texts[i], true,
                     voice.natural});
    }
  }
  return all;
}

// The room: sox's reverb on the padded utterance, made once.
std::vector<float> reverberant(const Utterance& u, size_t index) {
  std::string base = kCache + "room-" + std::to_string(index);
  if (!std::filesystem::exists(base + ".out.raw")) {
    std::vector<int16_t> pcm(u.samples.size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(u.samples[i] * 32767);
    std::vector<int16_t> room = echoed(pcm);
    std::ofstream(base + ".out.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(room.data()),
               static_cast<std::streamsize>(room.size() * 2));
  }
  return floats(readRaw16(base + ".out.raw"));
}

struct Condition {
  std::string name;
  bool commandsOnly;
  std::string control;  // the condition whose exact commands this one must keep, if any
  // The audio heard for utterance index.
  std::function<std::vector<float>(const Utterance&, size_t index)> audio;
};

std::vector<Condition> conditions() {
  std::vector<Condition> all;
  auto padded = [](const std::vector<float>& s) { return joined({quiet(1.0), s, quiet(0.5)}); };
  all.push_back(
      {"clean", false, "", [=](const Utterance& u, size_t) { return padded(u.samples); }});
  all.push_back({"from the first sample", false, "", [=](const Utterance& u, size_t) {
                   return joined({u.samples, quiet(0.5)});
                 }});
  for (bool pink : {false, true}) {
    for (int level : {-60, -50, -40, -30}) {
      all.push_back(
          {std::string(pink ? "pink" : "white") + " floor " + std::to_string(level) + " dBFS",
           false, "", [=](const Utterance& u, size_t i) {
             return withFloor(padded(u.samples), pink, level, static_cast<unsigned>(i) + 1);
           }});
    }
  }
  auto burstName = [](double length, float loudness) {
    std::ostringstream name;
    name << "burst " << length << " s at " << loudness;
    return name.str();
  };
  for (double length : {0.5, 2.0}) {
    for (float loudness : {0.0f, 0.1f, 0.3f, 1.0f}) {  // at 0: the same without the burst
      all.push_back({burstName(length, loudness), true, loudness > 0 ? burstName(length, 0) : "",
                     [=](const Utterance& u, size_t i) {
                       auto seed = static_cast<unsigned>(i) * 7919 + 3;
                       return joined({quiet(0.5), hiss(length, loudness, seed), quiet(0.5),
                                      u.samples, quiet(0.5)});
                     }});
    }
  }
  for (int db : {-40, -30, -20, -10, 6, 10}) {
    all.push_back({"level " + std::string(db > 0 ? "+" : "") + std::to_string(db) + " dB", false,
                   "", [=](const Utterance& u, size_t) { return scaled(padded(u.samples), db); }});
  }
  for (bool pink : {false, true}) {  // a quiet speaker in a quiet room
    all.push_back({std::string("level -20 dB, ") + (pink ? "pink" : "white") + " floor -60 dBFS",
                   false, "", [=](const Utterance& u, size_t i) {
                     return withFloor(scaled(padded(u.samples), -20), pink, -60,
                                      static_cast<unsigned>(i) + 1);
                   }});
  }
  all.push_back({"reverberant room", false, "",
                 [=](const Utterance& u, size_t i) { return padded(reverberant(u, i)); }});
  return all;
}

struct Outcome {
  std::string text;
  double endToFinal;  // seconds from the end of the audio to the final
};

Outcome recognise(SpeechService& service, SpeechRecognizer& recognizer,
                  const std::vector<float>& audio) {
  auto request = service.newRequest();
  request->setShouldReportPartialResults(true);
  Collector c(false);
  auto task = recognizer.recognitionTask(request, c.handler());
  for (size_t at = 0; at < audio.size(); at += 320) {
    size_t n = std::min<size_t>(320, audio.size() - at);
    request->appendAudioPCMBuffer(bufferOf({audio.begin() + at, audio.begin() + at + n}, 16000, 1));
  }
  // The end of the audio is when the recognizer has heard it all.
  while (request->pendingSeconds() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double end = now();
  request->endAudio();
  c.waitDone(600);
  return {c.final().value_or(""), now() - end};
}

// The picked utterances' texts (indexed as corpus) scored, the natural voices' apart so that the
// others' figures compare with earlier runs: their WER and exact commands, reported as name's;
// the others' WER and which utterances came out exact.
std::pair<double, std::vector<bool>> scored(const std::string& name,
                                            const std::vector<std::string>& texts,
                                            const std::vector<Utterance>& corpus,
                                            const std::vector<size_t>& picked) {
  std::vector<bool> exacts(corpus.size());
  double others = 0;
  for (bool natural : {false, true}) {
    std::vector<std::string> hyps, refs;
    size_t commands = 0, exact = 0;
    for (size_t i : picked) {
      if (corpus[i].natural != natural) continue;
      hyps.push_back(texts[i]);
      refs.push_back(corpus[i].reference);
      if (!corpus[i].command) continue;
      ++commands;
      exacts[i] = wordErrorRate({texts[i]}, {corpus[i].reference}) == 0;
      exact += exacts[i];
    }
    if (hyps.empty()) continue;
    std::string label = name + (natural ? ", natural voices" : "");
    double wer = wordErrorRate(hyps, refs);
    if (!natural) others = wer;
    report(label + ": WER", wer, "");
    report(label + ": commands exact", 100.0 * exact / commands,
           "% of " + std::to_string(commands));
  }
  return {others, exacts};
}

void writeWav(const std::string& path, const std::vector<float>& samples) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767);
  }
  auto bytes = static_cast<uint32_t>(pcm.size() * 2);
  std::ofstream out(path, std::ios::binary);
  out << "RIFF" << u32(36 + bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(16000)
      << u32(32000) << u16(2) << u16(16) << "data" << u32(bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// The program's texts go to files, its other output nowhere.
void runQuietly(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  waitForExit(spawn(argv, {}, &actions), 600);
  posix_spawn_file_actions_destroy(&actions);
}

// whisper.cpp's own program on each picked utterance's whole audio (beam search, the whole
// 30 s context, its fallback to sampling), its text written as ours: the model's ceiling.
void ceiling(const std::string& condition, const std::vector<Utterance>& corpus,
             const std::vector<size_t>& picked, const std::vector<std::vector<float>>& audios,
             double ourWer) {
  std::string folder = kCache + "ceiling/";
  std::filesystem::create_directories(folder);
  auto file = [&](size_t i) { return folder + std::to_string(i) + ".wav"; };
  for (size_t i : picked) {
    writeWav(file(i), audios[i]);
    std::filesystem::remove(file(i) + ".txt");  // a failed run leaves no other row's text
  }
  std::vector<std::thread> workers;
  for (size_t w = 0; w < kRecognizers; ++w) {
    workers.emplace_back([&, w] {
      std::vector<std::string> argv = {ceilingProgram, "-m", model, "-l", "en", "-t", "1", "-otxt"};
      for (size_t k = w; k < picked.size(); k += kRecognizers) {
        argv.insert(argv.end(), {"-f", file(picked[k])});
      }
      runQuietly(argv);
    });
  }
  for (std::thread& w : workers) w.join();
  auto formatter = newFormatter("en-US");
  std::vector<std::string> texts(corpus.size());
  for (size_t i : picked) {
    std::ifstream in(file(i) + ".txt");
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    texts[i] = formatter->format(whisperWords(raw, formatter->capitalises()));
  }
  double wer =
      scored(condition + ", whole files by whisper.cpp's program", texts, corpus, picked).first;
  report(condition + ": WER above whisper.cpp's program's", ourWer - wer, "");
}

// Returns which utterances came out exact.
std::vector<bool> measure(const Condition& condition, const std::vector<Utterance>& corpus,
                          const DecoderOptions& options,
                          const std::map<std::string, std::vector<bool>>& done) {
  std::vector<size_t> picked;
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (!condition.commandsOnly || corpus[i].command) picked.push_back(i);
  }
  std::vector<Outcome> outcomes(corpus.size());
  std::vector<double> seconds(corpus.size());
  std::vector<std::vector<float>> audios(corpus.size());
  for (size_t i : picked) {  // here: the room's audio comes from sox
    audios[i] = condition.audio(corpus[i], i);
    seconds[i] = audios[i].size() / 16000.0;
  }
  auto service = model.empty() ? newPocketSphinxSpeechService(kPocketSphinxRoot, options)
                               : newWhisperSpeechService(model);
  double cpu = processCpuSeconds();
  // A recognizer keeps what it learnt of the level from one request to the next, as in a
  // program: a fixed share of the utterances per recognizer, in order, keeps runs repeatable.
  std::vector<std::thread> workers;
  for (size_t w = 0; w < kRecognizers; ++w) {
    workers.emplace_back([&, w] {
      auto recognizer = service->recognizerForLocale("en-US");
      for (size_t k = w; k < picked.size(); k += kRecognizers) {
        outcomes[picked[k]] = recognise(*service, *recognizer, audios[picked[k]]);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  cpu = processCpuSeconds() - cpu;
  std::vector<std::string> texts(corpus.size());
  std::vector<double> ends;
  double audio = 0;
  for (size_t i : picked) {
    texts[i] = outcomes[i].text;
    ends.push_back(outcomes[i].endToFinal);
    audio += seconds[i];
    if (show)
      std::fprintf(stderr, "%s: %s | %s\n", corpus[i].name.c_str(), outcomes[i].text.c_str(),
                   corpus[i].reference.c_str());
  }
  auto [wer, exacts] = scored(condition.name, texts, corpus, picked);
  report(condition.name + ": CPU per audio second", cpu / audio, "s");
  report(condition.name + ": end of audio -> final, p95", percentile(ends, 0.95) * 1000, "ms");
  if (auto control = done.find(condition.control); control != done.end()) {
    size_t lost = 0;
    for (size_t i : picked) lost += control->second[i] && !exacts[i];
    report(condition.name + ": commands lost that " + condition.control + " keeps",
           static_cast<double>(lost), "");
  }
  if (!model.empty() && !ceilingProgram.empty())
    ceiling(condition.name, corpus, picked, audios, wer);
  return exacts;
}

DecoderOptions parseOptions(const std::string& text) {
  DecoderOptions options = serviceOptions();
  std::istringstream in(text);
  for (std::string flag, value; in >> flag >> value;) {
    auto same = [&](const auto& o) { return o.first == flag; };
    options.erase(std::remove_if(options.begin(), options.end(), same), options.end());
    options.emplace_back(flag, value);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::string set, only;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--set") set = argv[i + 1];
    if (flag == "--only") only = argv[i + 1];
    if (flag == "--model") model = argv[i + 1];
    if (flag == "--ceiling") ceilingProgram = argv[i + 1];
    if (flag == "--show") show = std::string(argv[i + 1]) == "yes";
  }
  DecoderOptions options = parseOptions(set);
  std::vector<Utterance> all = corpus();
  std::fprintf(stderr, "%zu utterances; options:", all.size());
  for (const auto& [flag, value] : options) {
    std::fprintf(stderr, " %s %s", flag.c_str(), value.c_str());
  }
  std::fprintf(stderr, "\n");
  std::map<std::string, std::vector<bool>> done;
  for (const Condition& c : conditions()) {
    bool wanted = only.empty();
    std::istringstream prefixes(only);
    for (std::string p; std::getline(prefixes, p, ',');) wanted |= c.name.rfind(p, 0) == 0;
    if (wanted) done[c.name] = measure(c, all, options, done);
  }
}
