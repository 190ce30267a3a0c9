// A smaller vocabulary for the engine: the words its language model finds likeliest on their
// own, each with every pronunciation the dictionary gives it.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A word's score in the language model on its own (higher is likelier), or nullopt for a
// word the model does not know.
using WordScore = std::function<std::optional<int>(std::string_view word)>;

// The lines of dictionary (the engine's format: a word, its alternates marked "word(2)", then
// its phones) for the n known words with the highest scores, in the dictionary's order. Ties
// keep the dictionary's order; unknown words and lines without phones are left out.
std::string likeliestWords(std::istream& dictionary, size_t n, const WordScore& score);

}  // namespace velmora
