#include "speech/pocketsphinx/models.h"

#include <system_error>

#include "speech/pocketsphinx/model_check.h"

namespace velmora {

namespace fs = std::filesystem;

std::optional<PocketSphinxModel> readPocketSphinxModel(const fs::path& folder) {
  PocketSphinxModel model{folder.filename().string(), {}, {}, {}};
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const fs::path& path = entry.path();
    std::string name = path.filename().string();
    if (entry.is_directory(error) && fs::exists(path / "mdef", error)) {
      model.acoustic = path;
    } else if (name.ends_with(".lm.bin") && name.find("-phone") == std::string::npos) {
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

std::vector<InstalledModel> listPocketSphinxModels(const fs::path& root) {
  std::vector<InstalledModel> models;
  std::error_code error;
  for (const fs::directory_entry& folder : fs::directory_iterator(root, error)) {
    if (!folder.is_directory(error) || !readPocketSphinxModel(folder.path())) continue;
    std::string tag = tagOf(folder.path().filename().string());
    models.push_back({Engine::kPocketSphinx, folder.path(), tag, {languageOf(tag)}, 0});
  }
  return models;
}

std::optional<PocketSphinxModel> pocketSphinxModelFor(std::string_view identifier,
                                                      const fs::path& root) {
  std::vector<InstalledModel> chosen = chooseModels(listPocketSphinxModels(root), identifier);
  if (chosen.empty()) return std::nullopt;
  return readPocketSphinxModel(chosen.front().path);
}

}  // namespace velmora
