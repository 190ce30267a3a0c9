// Test support: the neural model a test uses, the smallest installed one that shows its
// behaviour (the suite must fit two cores).
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include "speech/whisper/model_file.h"

namespace velmora::testing {

// The smallest checked model file installed, or an empty path.
inline std::filesystem::path smallestWhisperModel() {
  std::vector<InstalledModel> models = listWhisperModels();
  auto smallest = std::min_element(models.begin(), models.end(), [](auto& a, auto& b) {
    return std::filesystem::file_size(a.path) < std::filesystem::file_size(b.path);
  });
  return smallest == models.end() ? "" : smallest->path;
}

}  // namespace velmora::testing
