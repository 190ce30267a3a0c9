// The transcript formatter: its score on our table of assistant sentences, and its cost on a
// 30-word transcript against the engine's cost for one 20 ms slice, measured in the same run.
#include <chrono>
#include <fstream>
#include <sstream>

#include "bench/bench.h"
#include "testing/audio_files.h"
#include "testing/engine.h"
#include "text/formatter.h"

using namespace velmora;
using velmora::bench::now;
using velmora::bench::percentile;
using velmora::bench::report;
using velmora::bench::Sentence;

namespace {

// Compares each formatted sentence with the table's as whole strings, so one wrong space or
// capital counts as a miss. Misses go to stderr with the input, the result and the wanted text.
void score(const TranscriptFormatter& formatter, const std::vector<Sentence>& sentences) {
  size_t exact = 0;
  for (const Sentence& s : sentences) {
    std::string written = formatter.format(s.words);
    if (written == s.written) {
      ++exact;
    } else {
      std::fprintf(stderr, "differs: %s -> %s (want %s)\n", s.words.c_str(), written.c_str(),
                   s.written.c_str());
    }
  }
  // 100.0 comes first to make the division floating-point: 3 exact of 4 gives 75, where 3 / 4 in
  // integers would give 0.
  report("format: sentences of the table exact", 100.0 * exact / sentences.size(), "%");
}

// Transcripts of 30 words, as partial results grow to: the table's sentences run together.
std::vector<std::string> thirtyWords(const std::vector<Sentence>& sentences) {
  std::vector<std::string> words, transcripts;
  for (const Sentence& s : sentences) {
    std::istringstream in(s.words);
    for (std::string w; in >> w;) words.push_back(w);
  }
  // Only full groups of 30 are kept: 95 words make three transcripts and the last 5 are dropped. A
  // group may begin or end in the middle of a sentence.
  for (size_t at = 0; at + 30 <= words.size(); at += 30) {
    std::string text;
    for (size_t i = at; i < at + 30; ++i) text += (i > at ? " " : "") + words[i];
    transcripts.push_back(text);
  }
  return transcripts;
}

double microsecondsPerSlice() {
  testing::DirectEngine engine;
  std::vector<int16_t> samples = testing::goForward().samples;
  double cpu = engine.decode(samples);
  // 320 samples are 20 ms at 16 kHz. With 32000 samples, 100 slices, 0.5 s of CPU comes to 5000 µs
  // a slice.
  return cpu * 1e6 / (static_cast<double>(samples.size()) / 320);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : SOURCE_DIR "/bench/format_sentences.tsv";
  double start = now();
  std::unique_ptr<TranscriptFormatter> formatter = newFormatter("en-US");
  report("format: formatter made in", (now() - start) * 1000, "ms");
  std::vector<Sentence> sentences = velmora::bench::sentencesOf(path);
  score(*formatter, sentences);
  std::vector<double> times;
  for (int round = 0; round < 500; ++round) {
    // The transcripts are rebuilt each round, but outside the timed span, which holds only the
    // format call.
    for (const std::string& t : thirtyWords(sentences)) {
      auto begin = std::chrono::steady_clock::now();
      std::string written = formatter->format(t);
      times.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
              .count());
    }
  }
  double p95 = percentile(times, 0.95), slice = microsecondsPerSlice();
  report("format: 30 words, median", percentile(times, 0.5), "µs");
  report("format: 30 words, p95", p95, "µs");
  report("engine: one 20 ms slice, mean CPU", slice, "µs");
  // Both are in microseconds, so the ratio has no unit: 50 against 5000 gives 0.01. The p95 is
  // wall time, the slice CPU time.
  report("format p95 / engine slice", p95 / slice, "");
}
