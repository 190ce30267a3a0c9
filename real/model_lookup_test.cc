/*
 * Checks model lookup twice: against the models installed on the machine, and against a temporary
 * tree with one complete and one incomplete folder. The first test needs an installed "en-us"
 * model that is also the first English one in the list.
 */
#include "real/model_lookup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/process.h"

namespace velmora {
namespace {

TEST(ModelLookup, InstalledModelsAgainstIdentifiers) {
  std::vector<Model> models = listModels(kModelRoot);
  ASSERT_FALSE(models.empty());
  // "en-us/../../" is cut to "en-us/", which equals no tag, so it is matched by its language "en".
  struct Case {
    const char* identifier;
    const char* tag;  // nullptr: no model
  } cases[] = {
      {"en-US", "en-us"},
      {"en_US", "en-us"},
      {"EN-us", "en-us"},
      {"en_US.UTF-8", "en-us"},
      {"en_GB@euro", "en-us"},
      {"en", "en-us"},
      {"", nullptr},
      {"../en-us", nullptr},
      {"/usr/share", nullptr},
      {"xx-YY", nullptr},
      {"en-us/../../", "en-us"},
  };
  for (const Case& c : cases) {
    std::optional<Model> model = findModel(models, c.identifier);
    if (!c.tag) {
      EXPECT_FALSE(model) << c.identifier;
    } else {
      // Stops the test before an empty optional is dereferenced below.
      ASSERT_TRUE(model) << c.identifier;
      EXPECT_EQ(model->tag, c.tag);
      EXPECT_EQ(model->languageModel.filename(), "en-us.lm.bin");
    }
  }
}

TEST(ModelLookup, IncompleteFoldersAreNoModels) {
  namespace fs = std::filesystem;
  fs::path root = testing::tempPath("models");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  fs::create_directories(root / "de-de" / "acoustic");
  touch(root / "de-de" / "acoustic" / "mdef");
  touch(root / "de-de" / "de.lm.bin");
  touch(root / "de-de" / "de.dict");
  fs::create_directories(root / "fr-fr");  // no files
  touch(root / "fr-fr" / "fr.dict");
  std::vector<Model> models = listModels(root);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].tag, "de-de");
  EXPECT_TRUE(findModel(models, "de_AT"));
  // The language pass finds nothing either, since only "de-de" was listed.
  EXPECT_FALSE(findModel(models, "fr-FR"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora
