// Benchmark support: timing and the engine called directly, for ratios measured in one run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/timing.h"

namespace velmora::bench {

using testing::processCpuSeconds;

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

inline void report(const std::string& name, double value, const std::string& unit) {
  std::printf("%-58s %12.4f %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

// A table of what is said and how it is written (bench/*.tsv): one tab-separated pair a line,
// "#" lines aside.
struct Sentence {
  std::string words, written;
};
inline std::vector<Sentence> sentencesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<Sentence> sentences;
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    sentences.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return sentences;
}

}  // namespace velmora::bench
