/*
 * Builds one tiny model with the Python scripts, then holds the checker, the filter bank reader
 * and the model lister to it. The fixture makes the model once for its suite and keeps the bytes
 * in memory; tests derive damaged variants from those bytes and write them beside the good file,
 * since the functions tested here take paths. The good file is also loaded by whisper.cpp itself,
 * so the checker is measured against the real loader. The header tests at the end need no file,
 * only a filled-in struct.
 */
#include "speech/whisper/model_file.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "speech/whisper/whisper_log.h"
#include "testing/process.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The empty braces make a default stream iterator, which marks the end of the stream. A file that
// cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before a test
// reads them back. An existing file is replaced.
void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns void because ASSERT_EQ can only return from such a function.
void python(const std::vector<std::string>& args) {
  testing::Child child("/usr/bin/python3", args);
  ASSERT_EQ(child.wait(120), 0) << args[0];
}

// A whisper model eight wide, written as the model hub publishes it and converted by our converter.
class WhisperModelFile : public ::testing::Test {
 protected:
  // The order matters: the second script converts the directory that the first one writes, and
  // bytes_ is read from the result.
  static void SetUpTestSuite() {
    root_ = testing::tempPath("whisper-models");
    fs::create_directories(root_);
    std::string dir = SOURCE_DIR "/speech/whisper/";
    python({dir + "hub_to_ggml_test.py", "--small", (root_ / "hub").string()});
    python({dir + "hub_to_ggml.py", (root_ / "hub").string(), small().string()});
    bytes_ = readAll(small());
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path small() { return root_ / "ggml-small.en.bin"; }

  // The small model with bytes [at, at + n) replaced by with.
  static std::string patched(size_t at, const std::string& with) {
    std::string copy = bytes_;
    // As many bytes go out as come in, so the file keeps its length and later offsets still hold.
    copy.replace(at, with.size(), with);
    return copy;
  }
  static std::string int32(int32_t value) {
    return std::string(reinterpret_cast<char*>(&value), 4);
  }

  static inline fs::path root_;
  static inline std::string bytes_;
};

// A vocabulary of 51864 is one short of what multilingual() asks for, hence English alone.
TEST_F(WhisperModelFile, TheConvertedModelPassesAndWhisperCppLoadsIt) {
  std::optional<WhisperHeader> header = checkWhisperModel(small());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->nVocab, 51864);
  EXPECT_EQ(header->nAudioState, 8);
  EXPECT_EQ(header->nTextLayer, 1);
  EXPECT_EQ(header->languages(), std::vector<std::string>{"en"});
  // whisper.cpp refuses a model with a tensor missing, unknown, misnamed or misshapen.
  silenceWhisperLog();
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* context = whisper_init_from_file_with_params(small().c_str(), params);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(whisper_model_n_vocab(context), 51864);
  EXPECT_EQ(whisper_is_multilingual(context), 0);
  whisper_free(context);
}

TEST_F(WhisperModelFile, BrokenFilesAreRefused) {
  // The magic and eleven int32 fields fill 4 + 44 = 48 bytes. Eight more precede the weights, the
  // first four being the mel count; 80 * 201 floats take 64320, so the vocabulary starts at 64376.
  const size_t filters = 48, vocabulary = filters + 8 + 80 * 201 * 4;
  const size_t tensorName = bytes_.find("encoder.ln_post.bias");
  ASSERT_NE(tensorName, std::string::npos);
  const size_t tensorDims = tensorName - 4;  // its one dimension
  // The cuts fall in successive sections of the file; each patch spoils one field. Offset 8 is the
  // second int32 after the magic, 44 the eleventh; vocabulary + 4 skips the token count to reach
  // the first token's length. The wider tensor claims 9 where the model's width is 8.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"magic alone", bytes_.substr(0, 4)},
      {"header cut", bytes_.substr(0, 30)},
      {"filters cut", bytes_.substr(0, filters + 1000)},
      {"vocabulary cut", bytes_.substr(0, vocabulary + 5000)},
      {"tensor header cut", bytes_.substr(0, tensorName + 3)},
      {"last byte missing", bytes_.substr(0, bytes_.size() - 1)},
      {"a byte after the end", bytes_ + '\0'},
      {"another magic", patched(0, "ggml")},
      {"another audio context", patched(8, int32(1499))},
      {"an unknown type", patched(44, int32(99))},
      {"a quantization without its version", patched(44, int32(7))},
      {"another mel count", patched(filters, int32(81))},
      {"a token as long as the file", patched(vocabulary + 4, int32(1 << 30))},
      {"an unknown tensor", patched(tensorName, "encoder.ln_post.bixs")},
      {"a wider tensor", patched(tensorDims, int32(9))},
      {"a garbage tail", bytes_.substr(0, bytes_.size() / 2) + std::string(bytes_.size() / 2, 'x')},
  };
  for (const Case& c : cases) {
    fs::path path = root_ / "broken.bin";
    writeAll(path, c.bytes);
    EXPECT_FALSE(checkWhisperModel(path)) << c.label;
  }
  EXPECT_FALSE(checkWhisperModel(root_ / "missing.bin"));
}

// Compared bit for bit, so any conversion or rounding of the weights would show. The cut file ends
// one byte short of the bank, at 64375 bytes.
TEST_F(WhisperModelFile, TheFilterBankIsReadAsWritten) {
  const size_t filters = 48 + 8, count = 80 * 201;
  std::optional<std::vector<float>> read = readWhisperMelFilters(small());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), count);
  EXPECT_EQ(std::memcmp(read->data(), bytes_.data() + filters, count * 4), 0);
  fs::path cut = root_ / "cut.bin";
  writeAll(cut, bytes_.substr(0, filters + count * 4 - 1));
  EXPECT_FALSE(readWhisperMelFilters(cut));
  EXPECT_FALSE(readWhisperMelFilters(root_ / "missing.bin"));
}

// Each entry but one fails differently: a directory with a fitting name, a sound model with an
// unfitting name, an empty file and a truncated one. A root that does not exist must not spoil the
// other's results.
TEST_F(WhisperModelFile, TheListSkipsBrokenFilesForTheNextChoice) {
  fs::path models = root_ / "installed";
  fs::create_directories(models / "ggml-folder.bin");
  fs::copy_file(small(), models / "ggml-good.en.bin", fs::copy_options::overwrite_existing);
  fs::copy_file(small(), models / "other-name.bin", fs::copy_options::overwrite_existing);
  writeAll(models / "ggml-empty.bin", "");
  writeAll(models / "ggml-truncated.bin", bytes_.substr(0, bytes_.size() / 3));
  std::vector<InstalledModel> listed = listWhisperModels({models, root_ / "absent"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, models / "ggml-good.en.bin");
  EXPECT_EQ(listed[0].engine, Engine::kWhisper);
  ASSERT_EQ(chooseModels(listed, "en-US").size(), 1u);
  EXPECT_TRUE(chooseModels(listed, "de-DE").empty());
}

TEST(WhisperHeader, AccuracyFollowsThePublishedErrorRates) {
  // Only these three fields are set, the rest stay zero. Width ranks first here: quantizing base
  // or making it English-only shifts it without passing tiny or small.
  auto header = [](int32_t width, int32_t vocabulary, int32_t ftype) {
    WhisperHeader h{};
    h.nAudioState = width;
    h.nVocab = vocabulary;
    h.ftype = ftype;
    return h.accuracy();
  };
  const int tinyEn = header(384, 51864, 1), base = header(512, 51865, 1);
  const int baseQ8 = header(512, 51865, 2007), baseEn = header(512, 51864, 1);
  const int small = header(768, 51865, 1);
  EXPECT_GT(tinyEn, 0);  // PocketSphinx's
  EXPECT_LT(tinyEn, baseQ8);
  EXPECT_LT(baseQ8, base);
  EXPECT_LT(base, baseEn);
  EXPECT_LT(baseEn, small);
}

TEST(WhisperHeader, MultilingualModelsKnowWhisperLanguages) {
  WhisperHeader h{};
  h.nVocab = 51865;
  std::vector<std::string> languages = h.languages();
  ASSERT_EQ(languages.size(), 99u);
  EXPECT_EQ(languages.front(), "en");
  EXPECT_EQ(languages[2], "de");
  EXPECT_EQ(languages.back(), "su");
  // One more vocabulary entry than before means one more language, which comes after "su".
  h.nVocab = 51866;
  EXPECT_EQ(h.languages().back(), "yue");
}

}  // namespace
}  // namespace velmora
