// Test support: this process's memory.
#pragma once

#include <fstream>
#include <string>

namespace velmora::testing {

// Resident set size in KiB (VmRSS), or 0; peak with "VmHWM:".
inline long residentKiB(const std::string& field = "VmRSS:", const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string key; status >> key;) {
    if (key == field) {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

}  // namespace velmora::testing
