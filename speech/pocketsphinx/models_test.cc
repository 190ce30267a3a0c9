#include "speech/pocketsphinx/models.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/process.h"

namespace velmora {
namespace {

TEST(PocketSphinxModels, TheInstalledModelForIdentifiers) {
  struct Case {
    const char* identifier;
    bool found;
  } cases[] = {{"en-US", true},  {"en_US.UTF-8", true}, {"en_GB@euro", true},
               {"en", true},     {"", false},           {"../en-us", false},
               {"xx-YY", false}, {"en-us/../../", true}};
  for (const Case& c : cases) {
    std::optional<PocketSphinxModel> model = pocketSphinxModelFor(c.identifier);
    ASSERT_EQ(model.has_value(), c.found) << c.identifier;
    if (!model) continue;
    EXPECT_EQ(model->tag, "en-us");
    EXPECT_EQ(model->languageModel.filename(), "en-us.lm.bin");
    EXPECT_EQ(model->acoustic.parent_path(), std::filesystem::path(kPocketSphinxRoot) / "en-us");
  }
}

TEST(PocketSphinxModels, IncompleteFoldersAreNoModels) {
  namespace fs = std::filesystem;
  fs::path root = testing::tempPath("models");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  fs::create_directories(root / "de-de" / "acoustic");
  touch(root / "de-de" / "acoustic" / "mdef");
  touch(root / "de-de" / "de.lm.bin");
  touch(root / "de-de" / "de.dict");
  fs::create_directories(root / "fr-fr");  // no files
  touch(root / "fr-fr" / "fr.dict");
  std::vector<InstalledModel> models = listPocketSphinxModels(root);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].tag, "de-de");
  EXPECT_EQ(models[0].languages, std::vector<std::string>{"de"});
  EXPECT_TRUE(pocketSphinxModelFor("de_AT", root));
  EXPECT_FALSE(pocketSphinxModelFor("fr-FR", root));
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora
