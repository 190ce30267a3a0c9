/*
 * Reduces a locale identifier to a tag and its language, keeps the models that list that language,
 * and sorts them by preference.
 */
#include "speech/models/model_lookup.h"

#include <algorithm>
#include <tuple>

namespace velmora {

std::string tagOf(std::string_view identifier) {
  std::string tag(identifier.substr(0, identifier.find_first_of(".@")));
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return tag;
}

std::string languageOf(std::string_view tag) { return std::string(tag.substr(0, tag.find('-'))); }

std::vector<InstalledModel> chooseModels(const std::vector<InstalledModel>& models,
                                         std::string_view identifier) {
  std::string tag = tagOf(identifier);
  std::string language = languageOf(tag);
  std::vector<InstalledModel> chosen;
  // An identifier such as ".UTF-8" leaves no language, and so gets no model.
  if (language.empty()) return chosen;
  for (const InstalledModel& model : models) {
    const std::vector<std::string>& known = model.languages;
    if (std::find(known.begin(), known.end(), language) != known.end()) chosen.push_back(model);
  }
  auto order = [&](const InstalledModel& m) {
    // false sorts before true, and -2 before -1, so live models, higher accuracy and a matching
    // tag come first; the path settles ties.
    return std::make_tuple(!m.live, -m.accuracy, tagOf(m.tag) != tag, m.path);
  };
  std::sort(chosen.begin(), chosen.end(),
            [&](const InstalledModel& a, const InstalledModel& b) { return order(a) < order(b); });
  return chosen;
}

}  // namespace velmora
