// The casing of English names: people, places, brands, weekdays, months, holidays, languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/format_en_numbers.h"

namespace velmora::en {

class Names {
 public:
  // Builds the tables from ICU's English names and the word list; some milliseconds.
  Names();

  struct Found {
    std::string written;
    size_t length;  // words taken
  };
  // The name at words[at], single or of several words, in its written form; nothing past the
  // end, when the words there are not a name, or are a common word in their context ("china"
  // the dishes, "may" the modal).
  std::optional<Found> at(const Words& words, size_t at) const;
  // The written month at words[at] when it is used as one ("in may", "may fifth"); nothing
  // past the end.
  std::optional<std::string> monthAt(const Words& words, size_t at) const;
  // Whether word is what a family calls its own ("mom", "grandpa"): a common word where at()
  // finds no name ("my mom").
  static bool family(std::string_view word);
  // Whether word is a title before a name ("uncle", "doctor").
  static bool title(std::string_view word);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Table = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  struct Phrase {
    std::vector<std::string> words;  // after the first
    std::string written;
  };

  void addName(const std::string& key, const std::string& written, bool month);
  std::optional<Found> phraseAt(const Words& words, size_t at) const;
  std::optional<std::string> singleAt(const Words& words, size_t at, int depth = 0) const;

  Table always_;  // names in any context
  Table twins_;   // also common words: names after "call", "text", "tell" and the like
  Table family_;  // "mom", "dad": names after "call", "for", "with" and the like
  Table places_;  // also common words: places and languages after "in", "to", "from" and the like
  Table months_;
  std::unordered_map<std::string, std::vector<Phrase>, Hash, std::equal_to<>> phrases_;
};

}  // namespace velmora::en
