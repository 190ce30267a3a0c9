// velmora-hear: framer throughput, pipeline latency, cut timing, CPU against the engine alone.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bench/bench.h"
#include "bench/voices.h"
#include "testing/audio_files.h"
#include "testing/engine.h"
#include "testing/load.h"
#include "testing/process.h"
#include "testing/scripted_program.h"

using namespace velmora::testing;
using velmora::bench::now;
using velmora::bench::percentile;
using velmora::bench::report;
using json = nlohmann::json;

namespace {

constexpr double kGap = 2.5;  // seconds of silence after each LibriVox clip

void framerThroughput() {
  Scripted run = runScripted("velmora-hear-scripted", json::object());
  Child& child = *run.child;
  child.nextLine(10);
  std::string block(1 << 20, '\0');
  constexpr int kBlocks = 1024;  // 1 GiB
  double start = now();
  for (int i = 0; i < kBlocks; ++i) child.write(block);
  child.closeStdin();
  child.wait(300);
  double seconds = now() - start;
  // hear gives the recognizer at most 1.3 s beyond what it has heard per look, so this is the
  // rate of the looks, not of the framer.
  report("stdin throughput, recognizer that hears at once", kBlocks / 1024.0 / seconds, "GiB/s");
}

void scriptedLatency() {
  constexpr int kPieces = 250;
  json steps = json::array();
  for (int k = 1; k <= kPieces; ++k) {
    steps.push_back({{"after", "samples"}, {"n", 320 * k}, {"text", "w" + std::to_string(k)}});
  }
  Scripted run = runScripted("velmora-hear-scripted", {{"tasks", {steps}}});
  Child& child = *run.child;
  child.nextLine(10);
  std::string piece(320 * 4, '\0');
  std::vector<double> written, latency;
  double origin = now() - child.elapsed();
  for (int k = 1; k <= kPieces; ++k) {
    written.push_back(now() - origin);
    child.write(piece);
    std::optional<Line> line = child.nextLine(5);
    if (line) latency.push_back(line->at - written.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child.closeStdin();
  child.wait(10);
  report("write -> partial, scripted recognizer answering at once, p50",
         percentile(latency, 0.5) * 1e3, "ms");
  report("write -> partial, scripted recognizer answering at once, p95",
         percentile(latency, 0.95) * 1e3, "ms");
}

// Writes samples to a velmora-hear in real time, 20 ms a write; returns the lines and the
// write times (seconds since the child started) of each piece.
struct Streamed {
  std::vector<Line> lines;
  std::vector<double> writes;
  double cpu = 0, seconds = 0;
};

Streamed stream(const std::string& bytes) {
  Child child(program("velmora-hear"), {});
  child.nextLine(10);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the model is in: count decoding only
  Streamed result;
  double before = child.cpuSecondsNow(), start = child.elapsed();
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += 1280) {
    result.writes.push_back(child.elapsed());
    child.write(bytes.data() + at, std::min<size_t>(1280, bytes.size() - at));
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the last cut
  result.seconds = child.elapsed() - start;
  result.cpu = child.cpuSecondsNow() - before;
  child.closeStdin();
  child.wait(10);
  result.lines = child.lines();
  return result;
}

// Streams the LibriVox clips with their gaps, as they sound in a room, to velmora-hear in real
// time: how far the text lags behind the audio.
Streamed pipelineLag(const std::string& room, const std::vector<float>& audio) {
  Streamed run = stream(floatBytes(audio));
  // Each partial against the write of the last audio before it: how far decoding lags.
  // And the last partial of each utterance (its whole text) against the write of the clip's
  // last sample: from the end of speech to its last word.
  std::vector<double> speechEnds;
  size_t end = 0;
  for (const Clip& clip : librivox()) {
    end += clip.samples.size();
    speechEnds.push_back(run.writes[std::min(end / 320, run.writes.size() - 1)]);
    end += static_cast<size_t>(kGap * 16000);
  }
  std::vector<double> lag, cuts, lastWords;
  double lastPartial = 0;
  for (const Line& line : run.lines) {
    json event = json::parse(line.text);
    if (event.contains("partial")) {
      auto written = std::upper_bound(run.writes.begin(), run.writes.end(), line.at);
      if (written != run.writes.begin()) lag.push_back(line.at - *(written - 1));
      lastPartial = line.at;
    } else if (event.contains("utterance")) {
      if (cuts.size() < speechEnds.size())
        lastWords.push_back(lastPartial - speechEnds[cuts.size()]);
      cuts.push_back(line.at - lastPartial);
    }
  }
  std::vector<std::string> ours = eventValues(run.lines, "utterance");
  report(room + ": utterances of 5", static_cast<double>(ours.size()), "");
  report(room + ": WER", wordErrorRate(ours, librivoxTranscripts()), "");
  report(room + ": partial after the latest write, p50", percentile(lag, 0.5) * 1e3, "ms");
  report(room + ": partial after the latest write, p95", percentile(lag, 0.95) * 1e3, "ms");
  for (double cut : cuts) report(room + ": cut after the last change", cut, "s");
  for (double last : lastWords) report(room + ": end of speech -> its last word", last * 1e3, "ms");
  return run;
}

void realPipeline() {
  std::vector<int16_t> samples = librivoxWithGaps(kGap);
  Streamed run = pipelineLag("unloaded", floats(samples));
  DirectEngine engine;
  double direct = 0;
  size_t at = 0;
  for (const Clip& clip : librivox()) {  // one utterance a clip with its gap, as segmented
    size_t n = clip.samples.size() + static_cast<size_t>(kGap * 16000);
    direct +=
        engine.decode(std::vector<int16_t>(samples.begin() + at, samples.begin() + at + n), true);
    at += n;
  }
  report("velmora-hear CPU after the model is in, LibriVox stream", run.cpu, "s");
  report("engine alone CPU, same audio in real time, hypothesis every 20 ms", direct, "s");
  report("velmora-hear / engine CPU", run.cpu / direct, "");
}

// perCore spinning processes on every core: the recognizer falls behind and catches up.
void loadedPipeline(int perCore) {
  std::string name = "load " + std::to_string(perCore) + "/core: ";
  std::vector<std::string> references = librivoxTranscripts(), engine;
  for (const Clip& clip : librivox()) engine.push_back(engineAlone(clip.samples));
  Child child(program("velmora-hear"), {});
  child.nextLine(10);
  std::vector<std::string> ours;
  double written = 0;
  {
    CpuLoad load(perCore, 600);
    writeInRealTime(child, floatBytes(librivoxWithGaps(kGap)));
    written = child.elapsed();
    for (int i = 0; i < 600 && ours.size() < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ours = eventValues(child.lines(), "utterance");
    }
  }
  double lastCut = child.lines().empty() ? 0 : child.lines().back().at - written;
  child.closeStdin();
  child.wait(10);
  double lastPartial = 0;
  for (const Line& line : child.lines()) {
    json event = json::parse(line.text);
    if (event.contains("partial")) lastPartial = line.at;
    if (event.contains("utterance"))
      report(name + "cut after the last change", line.at - lastPartial, "s");
  }
  auto joined = [](const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += (all.empty() ? "" : " ") + text;
    return all;
  };
  report(name + "utterances of 5", static_cast<double>(ours.size()), "");
  report(name + "WER, utterance by utterance", wordErrorRate(ours, references), "");
  report(name + "WER, all words in a row", wordErrorRate({joined(ours)}, {joined(references)}), "");
  report("engine alone, unloaded: WER", wordErrorRate(engine, references), "");
  report(name + "last utterance after the end of the stream", lastCut, "s");
}

// The five clips with their pauses written at once, then the end of input: the cuts come at the
// pauses of the audio, in the decoder's time.
void fileAtOnce() {
  std::string bytes = floatBytes(librivoxWithGaps(kGap));
  Child child(program("velmora-hear"), {});
  child.nextLine(10);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the model is in
  double start = child.elapsed(), cpu = child.cpuSecondsNow();
  child.write(bytes);
  child.closeStdin();
  child.wait(300);
  std::vector<std::string> ours = eventValues(child.lines(), "utterance");
  double audio = bytes.size() / 4 / 16000.0;
  report("file at once: utterances of 5", static_cast<double>(ours.size()), "");
  report("file at once: WER", wordErrorRate(ours, librivoxTranscripts()), "");
  report("file at once: wall time / audio time", (child.elapsed() - start) / audio, "");
  report("file at once: CPU / audio time", (child.cpuSeconds() - cpu) / audio, "");
}

// Pink noise about 10 dB below the speech, as in a busy room: the engine's search grows with
// the noise, so the text can fall behind the audio.
void noisyRoom() {
  std::string room = "pink floor -35 dBFS";
  Streamed run = pipelineLag(room, withFloor(floats(librivoxWithGaps(kGap)), true, -35, 1));
  report(room + ": velmora-hear CPU per audio second", run.cpu / run.seconds, "s");
}

// goforward after a second of quiet, in real time, three runs: from the write of its first 10 ms
// above -40 dBFS to the first partial (the median run).
void firstPartial(bool floor) {
  std::vector<float> command = floats(goForward().samples), before = quiet(1);
  size_t onset = 0;
  while (onset + 160 < command.size() && rmsDb(command, onset, onset + 160) < -40) onset += 160;
  std::vector<float> audio = joined({before, command, quiet(2)});
  if (floor) audio = withFloor(audio, false, -60, 2);
  std::vector<double> delays;
  for (int run = 0; run < 3; ++run) {
    Streamed streamed = stream(floatBytes(audio));
    double spoken = streamed.writes[(before.size() + onset) / 320];
    for (const Line& line : streamed.lines) {
      if (!json::parse(line.text).contains("partial")) continue;
      delays.push_back(line.at - spoken);
      break;
    }
  }
  std::string after = floor ? "a -60 dBFS floor" : "digital silence";
  report("goforward after 1 s of " + after + ": onset -> first partial, median of 3",
         percentile(delays, 0.5) * 1e3, "ms");
}

// A transcript's words in lower case, without marks: "Call Mom." and "call mom" are alike.
std::vector<std::string> plainWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    std::string kept;
    for (char c : w) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'' || c == ':' || c == '$') {
        kept += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    if (!kept.empty()) words.push_back(kept);
  }
  return words;
}

// Two requests in a row (bench/requests.tsv), a pause between them, as the natural voices say
// them over a -60 dBFS floor, each pair written at once: where velmora-hear cuts, nothing of the
// first may open the second ("20 minutes / T minutes"), and the words are those written there.
void requestsInPairs() {
  constexpr double kPauses[] = {0.5, 0.8, 1.2, 2.0};
  std::vector<velmora::bench::Sentence> requests =
      velmora::bench::sentencesOf(SOURCE_DIR "/bench/requests.tsv");
  int pairs = 0, exact = 0, twice = 0, cutInTwo[4] = {};
  for (const velmora::bench::Voice& voice : velmora::bench::kVoices) {
    if (!voice.natural) continue;
    auto said = [&](size_t i) {
      return velmora::bench::synthetic(
          requests[i].words, voice, std::string("request-") + voice.name + "-" + std::to_string(i));
    };
    for (size_t i = 0; i + 1 < requests.size(); i += 2, ++pairs) {
      size_t pause = (i / 2) % 4;
      std::vector<float> audio =
          withFloor(joined({quiet(1), said(i), quiet(kPauses[pause]), said(i + 1), quiet(2)}),
                    false, -60, static_cast<unsigned>(i));
      Child child(program("velmora-hear"), {});
      child.write(floatBytes(audio));
      child.closeStdin();
      child.wait(120);
      std::vector<std::string> utterances = eventValues(child.lines(), "utterance"), heard;
      for (size_t u = 0; u < utterances.size(); ++u) {
        std::vector<std::string> words = plainWords(utterances[u]);
        twice += u > 0 && !words.empty() && !heard.empty() && words.front() == heard.back();
        heard.insert(heard.end(), words.begin(), words.end());
      }
      exact += heard == plainWords(requests[i].written + " " + requests[i + 1].written);
      cutInTwo[pause] += utterances.size() == 2;
    }
  }
  report("requests in pairs: pairs", pairs, "");
  report("requests in pairs: words of both exact", exact, "");
  report("requests in pairs: a cut's last word heard again after it", twice, "");
  for (size_t p = 0; p < 4; ++p) {
    report("requests in pairs: cut in two, pause " + std::to_string(kPauses[p]).substr(0, 3) + " s",
           cutInTwo[p], "");
  }
}

void idleCpu() {
  Streamed run = stream(floatBytes(silence(30)));
  report("idle CPU, silence in real time", 100 * run.cpu / run.seconds, "% of a core");
}

}  // namespace

void startToReady() {
  std::vector<double> times;
  for (int run = 0; run < 10; ++run) {
    Child child(program("velmora-hear"), {});
    std::optional<Line> ready = child.nextLine(10);
    if (ready) times.push_back(ready->at);
    child.closeStdin();
    child.wait(10);
  }
  report("process start -> ready (median of 10)", percentile(times, 0.5) * 1e3, "ms");
}

// hear_bench [part ...]: the parts named (start, framer, scripted, pipeline, room, file,
// first, idle, pairs, load), or all.
int main(int argc, char** argv) {
  const std::vector<std::pair<std::string, std::function<void()>>> parts = {
      {"start", startToReady},
      {"framer", framerThroughput},
      {"scripted", scriptedLatency},
      {"pipeline", realPipeline},
      {"room", noisyRoom},
      {"file", fileAtOnce},
      {"first",
       [] {
         firstPartial(true);
         firstPartial(false);
       }},
      {"idle", idleCpu},
      {"pairs", requestsInPairs},
      {"load", [] {
         loadedPipeline(1);
         loadedPipeline(2);
       }}};
  std::vector<std::string> chosen(argv + 1, argv + argc);
  for (const auto& [name, run] : parts) {
    if (chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end()) run();
  }
}
