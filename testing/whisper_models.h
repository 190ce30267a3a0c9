// Test support: the neural model a test uses, the smallest installed one that shows its
// behaviour (the suite must fit two cores).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "speech/whisper/model_file.h"

namespace velmora::testing {

// The smallest checked model file installed that knows language ("en", "de"; any when empty),
// or an empty path.
inline std::filesystem::path smallestWhisperModel(const std::string& language = "") {
  std::vector<InstalledModel> models = listWhisperModels();
  std::erase_if(models, [&](const InstalledModel& m) {
    return !language.empty() &&
           std::find(m.languages.begin(), m.languages.end(), language) == m.languages.end();
  });
  auto smallest = std::min_element(models.begin(), models.end(), [](auto& a, auto& b) {
    return std::filesystem::file_size(a.path) < std::filesystem::file_size(b.path);
  });
  return smallest == models.end() ? "" : smallest->path;
}

}  // namespace velmora::testing
