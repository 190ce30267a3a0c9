/*
 * Tests the model lookup on real folders, and what becomes of a model that passes it but cannot be
 * loaded. The tests need the en-us model installed under kPocketSphinxRoot: they look it up
 * directly, or build a temporary root that links to its files and swap one for bad bytes.
 * Malformed definitions must be refused by the lookup, while a bad language model gets through it
 * and must end the process.
 */
#include "speech/pocketsphinx/models.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "testing/process.h"

namespace velmora {
namespace {

// The identifier only selects among the models listed under the root and is not used as a path, so
// "en-us/../../" still finds en-us in its usual place.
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
  // The mdef has to be a real one, since its contents are checked; the language model and the
  // dictionary are looked for by name alone, so one byte does for them.
  fs::create_symlink(fs::path(kPocketSphinxRoot) / "en-us/en-us/mdef",
                     root / "de-de" / "acoustic" / "mdef");
  touch(root / "de-de" / "de.lm.bin");
  touch(root / "de-de" / "de.dict");
  fs::create_directories(root / "fr-fr");  // no files
  touch(root / "fr-fr" / "fr.dict");
  std::vector<InstalledModel> models = listPocketSphinxModels(root);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].tag, "de-de");
  EXPECT_EQ(models[0].languages, std::vector<std::string>{"de"});
  // No folder is named for Austria: de-de serves it by language.
  EXPECT_TRUE(pocketSphinxModelFor("de_AT", root));
  EXPECT_FALSE(pocketSphinxModelFor("fr-FR", root));
  fs::remove_all(root);
}

// The installed en-us model under root/en-us, every file linked but the one that is replaced
// by bytes.
void copyOfTheModel(const std::filesystem::path& root, const std::string& replaced,
                    const std::string& bytes) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(kPocketSphinxRoot) / "en-us";
  // Starting from nothing lets a test call this again and again on the same root, without the last
  // call's replaced file staying behind.
  fs::remove_all(root);
  fs::create_directories(root / "en-us" / "en-us");
  for (const fs::path& file : {fs::path("en-us.lm.bin"), fs::path("cmudict-en-us.dict")}) {
    fs::create_symlink(from / file, root / "en-us" / file);
  }
  for (const fs::directory_entry& file : fs::directory_iterator(from / "en-us")) {
    fs::create_symlink(file.path(), root / "en-us" / "en-us" / file.path().filename());
  }
  if (replaced.empty()) return;
  // The link must go first: opening it for writing would follow it and overwrite the installed
  // model's file.
  fs::remove(root / "en-us" / replaced);
  std::ofstream(root / "en-us" / replaced, std::ios::binary) << bytes;
}

std::string fileBytes(const std::filesystem::path& path, size_t most = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  return bytes.substr(0, most);
}

// The same n gives the same bytes on every run, because the generator starts from a fixed state.
// Bits 16 to 23 are taken, as the lowest bits of such a generator repeat after a few steps.
std::string noise(size_t n) {
  std::string bytes(n, '\0');
  unsigned state = 7;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  return bytes;
}

// Model definitions on which the engine would end the process (status 1) or crash.
TEST(PocketSphinxModels, AMalformedModelDefinitionIsNoModel) {
  std::filesystem::path root = testing::tempPath("models");
  const std::string mdef = fileBytes(std::filesystem::path(kPocketSphinxRoot) / "en-us/en-us/mdef");
  std::string outOfRange = mdef;
  outOfRange[outOfRange.size() - 2] = '\x7f';  // the last senone beyond the senones
  // "a byte short" fails on reading the last senone. "a byte more" passes every step of the check
  // but the last, which wants the end of the file.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"noise", noise(100000)},
      {"empty", ""},
      {"its header, then noise", mdef.substr(0, 2000) + noise(100000)},
      {"cut in half", mdef.substr(0, mdef.size() / 2)},
      {"a byte short", mdef.substr(0, mdef.size() - 1)},
      {"a byte more", mdef + '\0'},
      {"a senone out of range", outOfRange},
  };
  // The untouched copy must be found first; otherwise the refusals below could come from a faulty
  // copy and not from the replaced bytes.
  copyOfTheModel(root, "", "");
  EXPECT_TRUE(pocketSphinxModelFor("en-US", root)) << "the copy itself";
  for (const Case& c : cases) {
    copyOfTheModel(root, "en-us/mdef", c.bytes);
    EXPECT_FALSE(pocketSphinxModelFor("en-US", root)) << c.label;
  }
  std::filesystem::remove_all(root);
}

// A language model the engine cannot load leaves it without a decoder: the process ends with
// the no-recognizer line and its status, 2, never silence.
TEST(PocketSphinxModels, AModelTheEngineCannotLoadEndsWithNoRecognizer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each death test's child runs this body again, up to its statement: it takes the parent's
  // folder, which the parent removes, instead of leaving one of its own.
  const char* parents = std::getenv("VELMORA_UNLOADABLE_MODELS");
  std::filesystem::path root = parents ? parents : testing::tempPath("models");
  // Set before the first death test, so that its child inherits the folder's name.
  setenv("VELMORA_UNLOADABLE_MODELS", root.c_str(), 1);
  // The lookup does not open language models, so both of these reach the engine.
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"en-us.lm.bin", noise(100000)},
      {"en-us.lm.bin", ""},
  };
  for (const Case& c : cases) {
    // A child repeats this for the cases up to its own, in the same folder; that does no harm, as
    // the parent waits for it meanwhile.
    copyOfTheModel(root, c.file, c.bytes);
    // The model loads on the worker thread, so the statement sleeps to give it time to end the
    // process. If that has not happened after 60 s, the statement returns and the test fails. The
    // empty pattern matches whatever is printed: only the status, 2, is checked.
    EXPECT_EXIT(
        {
          auto service = newPocketSphinxSpeechService(root);
          auto recognizer = service->recognizerForLocale("en-US");
          std::this_thread::sleep_for(std::chrono::seconds(60));
        },
        ::testing::ExitedWithCode(2), "")
        << c.file;
  }
  // Otherwise a repeat of the test in this process would take itself for a child and reuse the
  // removed folder's name.
  unsetenv("VELMORA_UNLOADABLE_MODELS");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velmora
