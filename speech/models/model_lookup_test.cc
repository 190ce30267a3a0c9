/*
 * Checks which installed models chooseModels returns for a locale identifier, and in what order. A
 * mixed list of Whisper and PocketSphinx models is run against a table of identifiers, and the
 * returned paths are compared in full. A second, small list shows that a PocketSphinx model serves
 * its language with no Whisper model beside it.
 */
#include "speech/models/model_lookup.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const std::vector<std::string> kMany = {"en", "de", "fr"};  // a multilingual model's

TEST(ChooseModels, TheLiveThenTheMostAccurateModelOfTheLanguageFirst) {
  // The flagged model has the lowest number of the Whisper models, 6, and stands last, yet must
  // come first for English: the flag outweighs both number and position.
  const std::vector<InstalledModel> installed = {
      {Engine::kPocketSphinx, "/ps/en-us", "en-us", {"en"}, 0},
      {Engine::kPocketSphinx, "/ps/en-gb", "en-gb", {"en"}, 0},
      {Engine::kPocketSphinx, "/ps/de-de", "de-de", {"de"}, 0},
      {Engine::kWhisper, "/w/ggml-tiny.en.bin", "", {"en"}, 7},
      {Engine::kWhisper, "/w/ggml-base-q8_0.bin", "", kMany, 8},
      {Engine::kWhisper, "/w/ggml-base.bin", "", kMany, 9},
      {Engine::kWhisper, "/w/ggml-tiny.en-q8_0.bin", "", {"en"}, 6, true},
  };
  // "EN" equals neither English PocketSphinx tag, and en-gb must still precede en-us, which is
  // listed before it.
  struct Case {
    const char* identifier;
    std::vector<std::string> paths;  // best first
  } cases[] = {
      {"en-US",
       {"/w/ggml-tiny.en-q8_0.bin", "/w/ggml-base.bin", "/w/ggml-base-q8_0.bin",
        "/w/ggml-tiny.en.bin", "/ps/en-us", "/ps/en-gb"}},
      {"en_GB.UTF-8@euro",
       {"/w/ggml-tiny.en-q8_0.bin", "/w/ggml-base.bin", "/w/ggml-base-q8_0.bin",
        "/w/ggml-tiny.en.bin", "/ps/en-gb", "/ps/en-us"}},
      {"EN",
       {"/w/ggml-tiny.en-q8_0.bin", "/w/ggml-base.bin", "/w/ggml-base-q8_0.bin",
        "/w/ggml-tiny.en.bin", "/ps/en-gb", "/ps/en-us"}},
      {"de_AT", {"/w/ggml-base.bin", "/w/ggml-base-q8_0.bin", "/ps/de-de"}},
      {"fr-CA", {"/w/ggml-base.bin", "/w/ggml-base-q8_0.bin"}},
      {"xx-YY", {}},
      {"", {}},
      {"../en-us", {}},
      {"/usr/share", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const InstalledModel& m : chooseModels(installed, c.identifier)) {
      paths.push_back(m.path.string());
    }
    EXPECT_EQ(paths, c.paths) << c.identifier;
  }
}

TEST(ChooseModels, PocketSphinxAloneStillServesItsLanguage) {
  const std::vector<InstalledModel> installed = {
      {Engine::kPocketSphinx, "/ps/en-us", "en-us", {"en"}, 0}};
  ASSERT_EQ(chooseModels(installed, "en_US").size(), 1u);
  EXPECT_TRUE(chooseModels(installed, "de-DE").empty());
  EXPECT_TRUE(chooseModels({}, "en-US").empty());
}

}  // namespace
}  // namespace velmora
