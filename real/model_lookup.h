// The installed recognition models and the choice of one for a locale identifier.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr char kModelRoot[] = "/usr/share/pocketsphinx/model";

struct Model {
  std::string tag;  // the folder's name, a language tag such as "en-us"
  std::filesystem::path acoustic, languageModel, dictionary;
};

// The complete models under root, one folder per language tag holding an acoustic-model
// folder (with an mdef), a .lm.bin language model and a .dict dictionary. Sorted by tag.
std::vector<Model> listModels(const std::filesystem::path& root);

// The model for identifier: language and region matched case-insensitively, '-' and '_'
// alike, encoding and modifier ignored ("en_US.UTF-8@euro"); else the first model of the
// language alone. The identifier is only compared with the list, never made into a path.
std::optional<Model> findModel(const std::vector<Model>& models, std::string_view identifier);

}  // namespace velmora
