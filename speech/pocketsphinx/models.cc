/*
 * Finds PocketSphinx models on disk and picks one for a locale identifier. Each folder under the
 * root is read into a PocketSphinxModel, or left out if a part is missing or its mdef is
 * malformed. The choice itself is made by chooseModels, which sees only InstalledModel entries, so
 * its answer is matched back to the full model by path.
 */
#include "speech/pocketsphinx/models.h"

#include <system_error>

#include "speech/pocketsphinx/model_check.h"

namespace velmora {

namespace fs = std::filesystem;

std::optional<PocketSphinxModel> readPocketSphinxModel(const fs::path& folder) {
  // The tag is the last part of the path, so folder must not end in a slash: "en-us/" would give
  // an empty tag.
  PocketSphinxModel model{folder.filename().string(), {}, {}, {}};
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const fs::path& path = entry.path();
    std::string name = path.filename().string();
    if (entry.is_directory(error) && fs::exists(path / "mdef", error)) {
      model.acoustic = path;
    } else if (name.ends_with(".lm.bin") && name.find("-phone") == std::string::npos) {
      // The first language model found is kept until the one named after the tag turns up, which
      // no other then replaces, so the order of the listing does not matter to it.
      if (model.languageModel.empty() || name == model.tag + ".lm.bin") model.languageModel = path;
    } else if (name.ends_with(".dict")) {
      model.dictionary = path;
    }
  }
  if (model.acoustic.empty() || model.languageModel.empty() || model.dictionary.empty()) {
    return std::nullopt;
  }
  if (!wellFormedModelDefinition(model.acoustic / "mdef")) return std::nullopt;  // fatal to it
  return model;
}

std::vector<PocketSphinxModel> readPocketSphinxModels(const fs::path& root) {
  std::vector<PocketSphinxModel> models;
  std::error_code error;
  for (const fs::directory_entry& folder : fs::directory_iterator(root, error)) {
    if (!folder.is_directory(error)) continue;
    if (std::optional<PocketSphinxModel> model = readPocketSphinxModel(folder.path())) {
      models.push_back(std::move(*model));
    }
  }
  return models;
}

InstalledModel installedModel(const PocketSphinxModel& model) {
  std::string tag = tagOf(model.tag);
  // The path is the model's own folder, one above the acoustic one: root/en-us for
  // root/en-us/en-us. pocketSphinxModelFor relies on its being different for each model.
  return {Engine::kPocketSphinx, model.acoustic.parent_path(), tag, {languageOf(tag)}, 0};
}

std::vector<InstalledModel> listPocketSphinxModels(const fs::path& root) {
  std::vector<InstalledModel> models;
  for (const PocketSphinxModel& model : readPocketSphinxModels(root)) {
    models.push_back(installedModel(model));
  }
  return models;
}

std::optional<PocketSphinxModel> pocketSphinxModelFor(std::string_view identifier,
                                                      const fs::path& root) {
  std::vector<PocketSphinxModel> models = readPocketSphinxModels(root);
  std::vector<InstalledModel> listed;
  for (const PocketSphinxModel& model : models) listed.push_back(installedModel(model));
  std::vector<InstalledModel> chosen = chooseModels(listed, identifier);
  if (chosen.empty()) return std::nullopt;
  for (const PocketSphinxModel& model : models) {
    if (installedModel(model).path == chosen.front().path) return model;
  }
  return std::nullopt;
}

}  // namespace velmora
