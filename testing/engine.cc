/*
 * Decodes audio straight through PocketSphinx and scores transcripts by word errors. A decoder
 * lives as long as its DirectEngine and is reused for each utterance, whose final words replace
 * the stored text. Scoring brings hypothesis and reference to the same written form, then sums the
 * edit distances of all pairs before dividing, so a long reference weighs more than a short one.
 */
#include "testing/engine.h"

#include <pocketsphinx.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "speech/pocketsphinx/decoder.h"
#include "speech/pocketsphinx/models.h"
#include "testing/timing.h"
#include "text/formatter.h"

namespace velmora::testing {

DirectEngine::DirectEngine() : decoder_(newDecoder(*pocketSphinxModelFor("en-US"))) {}

DirectEngine::~DirectEngine() { ps_free(decoder_); }

double DirectEngine::decode(const std::vector<int16_t>& samples, bool realTime) {
  double start = processCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  ps_start_utt(decoder_);
  for (size_t at = 0; at < samples.size(); at += 320) {
    if (realTime) {
      // Deadlines advance from the previous deadline, not from the present time, so a slow slice
      // does not shift the later ones.
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    ps_process_raw(decoder_, samples.data() + at, std::min<size_t>(320, samples.size() - at), FALSE,
                   FALSE);
    // The result is dropped, but the call's cost counts in the CPU time returned.
    ps_get_hyp(decoder_, nullptr);
  }
  ps_end_utt(decoder_);
  text_ = wordsOf(ps_get_hyp(decoder_, nullptr));
  return processCpuSeconds() - start;
}

std::string engineAlone(const std::vector<int16_t>& samples) {
  DirectEngine engine;
  engine.decode(samples);
  return engine.text();
}

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> writtenWords(const std::string& text) {
  static const std::unique_ptr<TranscriptFormatter> formatter = newFormatter("en-US");
  std::istringstream in(lower(formatter->format(lower(text))));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

double wordErrorRate(const std::vector<std::string>& hypotheses,
                     const std::vector<std::string>& references) {
  size_t errors = 0, total = 0;
  for (size_t k = 0; k < references.size(); ++k) {
    // A missing hypothesis counts as empty text, which makes each word of its reference an error.
    std::vector<std::string> h = writtenWords(k < hypotheses.size() ? hypotheses[k] : "");
    std::vector<std::string> r = writtenWords(references[k]);
    std::vector<size_t> row(h.size() + 1);
    for (size_t j = 0; j <= h.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= r.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= h.size(); ++j) {
        size_t up = row[j];
        // row[j] still holds the previous reference word's value here, and diagonal that word's
        // value at j - 1: "go ten" against "go forward ten" ends at 1, one dropped word.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (r[i - 1] == h[j - 1] ? 0 : 1)});
        diagonal = up;
      }
    }
    errors += row[h.size()];
    total += r.size();
  }
  return total ? static_cast<double>(errors) / total : 0;
}

}  // namespace velmora::testing
