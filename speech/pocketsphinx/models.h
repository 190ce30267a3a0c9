// PocketSphinx's installed models: one folder per language tag.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/models/model_lookup.h"

namespace velmora {

inline constexpr char kPocketSphinxRoot[] = "/usr/share/pocketsphinx/model";

struct PocketSphinxModel {
  std::string tag;  // the folder's name, a language tag such as "en-us"
  std::filesystem::path acoustic, languageModel, dictionary;
};

// The model in folder, if complete: an acoustic-model folder (with a well-formed mdef, which
// the engine cannot survive otherwise), a .lm.bin language model (the one named after the tag
// when there are several) and a .dict dictionary.
std::optional<PocketSphinxModel> readPocketSphinxModel(const std::filesystem::path& folder);

// The complete models under root, each read and checked once.
std::vector<PocketSphinxModel> readPocketSphinxModels(
    const std::filesystem::path& root = kPocketSphinxRoot);
// A model as the lookup lists it.
InstalledModel installedModel(const PocketSphinxModel& model);

// The complete models under root, for the lookup.
std::vector<InstalledModel> listPocketSphinxModels(
    const std::filesystem::path& root = kPocketSphinxRoot);

// The best model under root for a locale identifier, as the lookup chooses.
std::optional<PocketSphinxModel> pocketSphinxModelFor(
    std::string_view identifier, const std::filesystem::path& root = kPocketSphinxRoot);

}  // namespace velmora
