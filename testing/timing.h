// Test support: waiting and this process's CPU time.
#pragma once

#include <time.h>

#include <chrono>
#include <thread>

namespace velmora::testing {

inline void pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// CPU seconds (user and system) this process has used.
inline double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace velmora::testing
