// The installed recognition models of every engine, and the choice of one for a locale.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class Engine { kWhisper, kPocketSphinx };

// A model an engine found installed and checked.
struct InstalledModel {
  Engine engine;
  std::filesystem::path path;  // its file or folder
  // A language tag with region ("en-us") for a model of one accent, or empty for one that
  // serves every language it lists.
  std::string tag;
  std::vector<std::string> languages;  // lower-case language codes: {"en"}, or a hundred
  // Higher is more accurate: whisper's published error rates order its sizes (tiny < base <
  // small < medium < large, each English-only model above the multilingual one of its size
  // and below the next size); any of them beats PocketSphinx's 0.
  int accuracy = 0;
  // The neural models cheapest to decode a live stream, near PocketSphinx's CPU on commands:
  // whisper's tiny ones quantized to 8 bits.
  bool live = false;
};

// The models that serve identifier, best first: each knows the identifier's language; the live
// neural models first, then the more accurate, then one of the identifier's region, then by
// path. The identifier
// ("en_US.UTF-8@euro", "EN-us", "en") is matched case-insensitively, '-' and '_' alike,
// encoding and modifier ignored; it is only compared with the list, never made into a path.
std::vector<InstalledModel> chooseModels(const std::vector<InstalledModel>& models,
                                         std::string_view identifier);

// The language tag of an identifier: "en_US.UTF-8@euro" -> "en-us".
std::string tagOf(std::string_view identifier);
std::string languageOf(std::string_view tag);

}  // namespace velmora
