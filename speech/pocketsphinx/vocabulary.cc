/*
 * Cuts a dictionary stream down to its n best-scored words. Each usable line is paired with its
 * word, stripped of a marker such as "(2)"; each distinct word is scored once and the best n are
 * marked. The lines of marked words are then written out in reading order, so alternates stand or
 * fall together.
 */
#include "speech/pocketsphinx/vocabulary.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace velmora {

namespace {

struct Entry {
  std::string word, line;
};

// "the(2) DH IY" -> "the"; empty for a line without phones.
std::string_view wordOf(std::string_view line) {
  size_t space = line.find_first_of(" \t");
  if (space == 0 || space == std::string_view::npos ||
      line.find_first_not_of(" \t\r", space) == std::string_view::npos) {
    return {};
  }
  std::string_view word = line.substr(0, space);
  // A bracket at the very start is no marker: "(2)" stays whole rather than becoming empty.
  if (size_t mark = word.find('('); mark != std::string_view::npos && mark > 0) {
    word = word.substr(0, mark);
  }
  return word;
}

// The n known words with the highest scores.
std::unordered_map<std::string, bool> chosen(const std::vector<Entry>& entries, size_t n,
                                             const WordScore& score) {
  std::vector<std::pair<int, const std::string*>> known;
  std::unordered_map<std::string, bool> words;
  for (const Entry& entry : entries) {
    // An alternate finds its word already here, so it takes no second place among the n.
    if (!words.emplace(entry.word, false).second) continue;
    if (std::optional<int> s = score(entry.word)) known.emplace_back(*s, &entry.word);
  }
  std::stable_sort(known.begin(), known.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  known.resize(std::min(n, known.size()));
  for (const auto& [s, word] : known) words[*word] = true;
  return words;
}

}  // namespace

std::string likeliestWords(std::istream& dictionary, size_t n, const WordScore& score) {
  std::vector<Entry> entries;
  for (std::string line; std::getline(dictionary, line);) {
    std::string_view word = wordOf(line);
    // The word is a view into line, so it must be copied before line is moved; braces initialize
    // from left to right.
    if (!word.empty()) entries.push_back({std::string(word), std::move(line)});
  }
  std::unordered_map<std::string, bool> words = chosen(entries, n, score);
  std::string kept;
  for (const Entry& entry : entries) {
    if (!words[entry.word]) continue;
    kept += entry.line;
    kept += '\n';
  }
  return kept;
}

}  // namespace velmora
