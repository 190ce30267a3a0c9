// Benchmark support: timing and the engine called directly, for ratios measured in one run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

}  // namespace velmora::bench
