/*
 * Checks the choice of words on a seven-line dictionary with fixed scores, in which two words tie
 * and one has no score. A helper wraps the text in a stream and the score table in a callback, so
 * each case is just an input and the exact text expected back.
 */
#include "speech/pocketsphinx/vocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace velmora {
namespace {

const char kDictionary[] =
    "the DH AH\n"
    "the(2) DH IY\n"
    "aardvark AA R D V AA R K\n"
    "read R EH D\n"
    "read(2) R IY D\n"
    "zyzzyva Z IH Z IH V AH\n"
    "go G OW\n";

// Language-model scores; words missing here are unknown to the model.
const std::map<std::string, int, std::less<>> kScores = {
    {"the", -10}, {"go", -20}, {"read", -20}, {"aardvark", -90}};

std::string likeliest(const std::string& dictionary, size_t n) {
  std::istringstream in(dictionary);
  return likeliestWords(in, n, [](std::string_view word) -> std::optional<int> {
    // The map's std::less<> lets find take the string_view without building a string.
    auto found = kScores.find(word);
    if (found == kScores.end()) return std::nullopt;
    return found->second;
  });
}

TEST(LikeliestWords, KeepsTheLikeliestWithEveryPronunciationInTheDictionarysOrder) {
  struct Case {
    size_t n;
    const char* kept;
  } cases[] = {
      {1, "the DH AH\nthe(2) DH IY\n"},
      // "read" and "go" tie: the dictionary's order decides.
      {2, "the DH AH\nthe(2) DH IY\nread R EH D\nread(2) R IY D\n"},
      {3, "the DH AH\nthe(2) DH IY\nread R EH D\nread(2) R IY D\ngo G OW\n"},
      // The unknown word never, however many are asked for.
      {4,
       "the DH AH\nthe(2) DH IY\naardvark AA R D V AA R K\nread R EH D\nread(2) R IY D\n"
       "go G OW\n"},
      {100,
       "the DH AH\nthe(2) DH IY\naardvark AA R D V AA R K\nread R EH D\nread(2) R IY D\n"
       "go G OW\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(likeliest(kDictionary, c.n), c.kept) << c.n;
}

TEST(LikeliestWords, LeavesOutLinesThatAreNoEntries) {
  // A leading space leaves no word, and "the" and "go" with only blanks after it have no phones.
  // "(2)" does pass as a word but has no score. A tab separates as well as a space.
  EXPECT_EQ(likeliest("\n the DH AH\nthe\ngo   \n(2) G OW\ngo\tG OW\n", 10), "go\tG OW\n");
  EXPECT_EQ(likeliest("", 10), "");
}

}  // namespace
}  // namespace velmora
