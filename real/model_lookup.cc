/*
 * Turns a directory of installed models into a list and chooses an entry from it by locale.
 * listModels keeps the folders that readModel finds complete; findModel then works on that list
 * alone and doesn't touch the disk. Both sides of a comparison go through the same normalization,
 * so folder names and identifiers may differ in case and separator.
 */
#include "real/model_lookup.h"

#include <algorithm>
#include <system_error>

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return s;
}

// "en_US.UTF-8@euro" -> "en-us".
std::string tagOf(std::string_view identifier) {
  return lower(identifier.substr(0, identifier.find_first_of(".@")));
}

std::string languageOf(const std::string& tag) { return tag.substr(0, tag.find('-')); }

// Unreadable folders end the loop at once and count as incomplete. The language model with the
// folder's own name wins in whatever order entries arrive: in "en-us", "en-us.lm.bin" replaces an
// earlier "other.lm.bin" and is not replaced by one.
std::optional<Model> readModel(const fs::directory_entry& folder) {
  Model model{folder.path().filename().string(), {}, {}, {}};
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path(), error)) {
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
  return model;
}

}  // namespace

std::vector<Model> listModels(const fs::path& root) {
  std::vector<Model> models;
  std::error_code error;
  for (const fs::directory_entry& folder : fs::directory_iterator(root, error)) {
    if (!folder.is_directory(error)) continue;
    if (std::optional<Model> model = readModel(folder)) models.push_back(*model);
  }
  std::sort(models.begin(), models.end(),
            [](const Model& a, const Model& b) { return a.tag < b.tag; });
  return models;
}

std::optional<Model> findModel(const std::vector<Model>& models, std::string_view identifier) {
  std::string tag = tagOf(identifier);
  // "../en-us" ends up here too: it is cut at its first '.', which leaves nothing.
  if (tag.empty()) return std::nullopt;
  for (const Model& model : models) {
    if (lower(model.tag) == tag) return model;
  }
  // "en_GB" becomes "en-gb"; with no such model, "en" takes the first English one.
  std::string language = languageOf(tag);
  for (const Model& model : models) {
    if (languageOf(lower(model.tag)) == language) return model;
  }
  return std::nullopt;
}

}  // namespace velmora
