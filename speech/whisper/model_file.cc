/*
 * Checks a ggml Whisper model file from start to end without loading its tensors. The header's
 * numbers decide which tensors must follow, with which shapes and types; each record found is
 * struck off that list, and the file passes only if it ends just where the list runs empty. One
 * Reader carries the position through header, filter bank, vocabulary and tensors, so the steps
 * must run in the file's order. Listing keeps the models that pass; a shorter path stops after the
 * filter weights and returns them.
 */
#include "speech/whisper/model_file.h"

#include <array>
#include <fstream>
#include <map>
#include <system_error>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMagic = 0x67676d6c;  // "ggml"
// The header's ftype holds two numbers, version * 1000 + type: 2007 is version 2 of type 7, whose
// matrices have tensor type 8.
constexpr int32_t kQuantizationVersion = 2, kVersionFactor = 1000;
constexpr int32_t kF32 = 0, kF16 = 1;

// Each tensor type whisper.cpp loads: elements per block, bytes per block.
struct TypeSize {
  // A row takes length / block * bytes: 384 elements of type 8 are 384 / 32 * 34 = 408 bytes.
  int64_t block, bytes;
};
const std::map<int32_t, TypeSize> kTypes = {{0, {1, 4}},      {1, {1, 2}},      {2, {32, 18}},
                                            {3, {32, 20}},    {6, {32, 22}},    {7, {32, 24}},
                                            {8, {32, 34}},    {10, {256, 84}},  {11, {256, 110}},
                                            {12, {256, 144}}, {13, {256, 176}}, {14, {256, 210}}};
// The file's type -> the type of its matrices.
const std::map<int32_t, int32_t> kMatrixType = {{0, 0},   {1, 1},   {2, 2},   {3, 3},
                                                {7, 8},   {8, 6},   {9, 7},   {10, 10},
                                                {11, 11}, {12, 12}, {13, 13}, {14, 14}};

// Whisper's languages in its token order; large-v3's vocabulary adds the last.
constexpr std::array<const char*, 100> kLanguages = {
    "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

// Dimensions a tensor does not use are 1, so all three can be compared whatever its rank.
struct Shape {
  std::array<int64_t, 3> ne;
  int32_t type;
};

// Every tensor the hyperparameters call for, with its shape as ggml counts it (fastest first).
std::map<std::string, Shape> expectedTensors(const WhisperHeader& h) {
  const int64_t s = h.nAudioState;
  // at() throws on a type that is not in the table; sane has turned those away before this runs.
  const int32_t matrix = kMatrixType.at(h.ftype % kVersionFactor);
  // Convolutions are never quantized: their rows are 3 long, which fills no block of 32. A
  // quantized file holds them as 16-bit floats.
  const int32_t conv = matrix == kF32 ? kF32 : kF16;
  std::map<std::string, Shape> t;
  auto vector = [&](const std::string& name, int64_t n) { t[name] = {{n, 1, 1}, kF32}; };
  auto norm = [&](const std::string& name) {
    vector(name + ".weight", s);
    vector(name + ".bias", s);
  };
  auto linear = [&](const std::string& name, int64_t in, int64_t out, bool bias = true) {
    t[name + ".weight"] = {{in, out, 1}, matrix};
    if (bias) vector(name + ".bias", out);
  };
  auto attention = [&](const std::string& name) {
    linear(name + ".query", s, s);
    linear(name + ".key", s, s, false);
    linear(name + ".value", s, s);
    linear(name + ".out", s, s);
  };
  // An encoder block makes 15 tensors and a decoder block, with its cross attention, 24. With the
  // 11 outside the blocks, a model of 4 and 4 layers has 11 + 60 + 96 = 167.
  auto block = [&](const std::string& name, bool cross) {
    norm(name + ".attn_ln");
    attention(name + ".attn");
    if (cross) norm(name + ".cross_attn_ln"), attention(name + ".cross_attn");
    norm(name + ".mlp_ln");
    linear(name + ".mlp.0", s, 4 * s);
    linear(name + ".mlp.2", 4 * s, s);
  };
  t["encoder.positional_embedding"] = {{s, h.nAudioCtx, 1}, kF32};
  t["encoder.conv1.weight"] = {{3, h.nMels, s}, conv};
  t["encoder.conv1.bias"] = {{1, s, 1}, kF32};
  t["encoder.conv2.weight"] = {{3, s, s}, conv};
  t["encoder.conv2.bias"] = {{1, s, 1}, kF32};
  norm("encoder.ln_post");
  for (int i = 0; i < h.nAudioLayer; ++i) block("encoder.blocks." + std::to_string(i), false);
  t["decoder.positional_embedding"] = {{s, h.nTextCtx, 1}, kF32};
  t["decoder.token_embedding.weight"] = {{s, h.nVocab, 1}, matrix};
  norm("decoder.ln");
  for (int i = 0; i < h.nTextLayer; ++i) block("decoder.blocks." + std::to_string(i), true);
  return t;
}

// Later steps size buffers, build the tensor list and look up types from these numbers without
// checking them again, so a header must pass here first.
bool sane(const WhisperHeader& h) {
  int32_t quantization = h.ftype / kVersionFactor;
  int32_t ftype = h.ftype % kVersionFactor;
  // Float types may carry any version up to 2, quantized ones only 2: ftype 1 and 2007 pass, a
  // bare 7 does not.
  bool type =
      h.ftype >= 0 && kMatrixType.count(ftype) &&
      (ftype <= kF16 ? quantization <= kQuantizationVersion : quantization == kQuantizationVersion);
  auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
  // The order matters: the head counts are known to be at least 1 before the remainders divide by
  // them.
  return type && within(h.nVocab, 51864, 51866) && h.nAudioCtx == 1500 && h.nTextCtx == 448 &&
         (h.nMels == 80 || h.nMels == 128) && within(h.nAudioState, 1, 8192) &&
         h.nTextState == h.nAudioState && within(h.nAudioHead, 1, 64) &&
         within(h.nTextHead, 1, 64) && h.nAudioState % h.nAudioHead == 0 &&
         h.nTextState % h.nTextHead == 0 && within(h.nAudioLayer, 1, 64) &&
         within(h.nTextLayer, 1, 64);
}

// Reads the file's parts in order, never past its size.
class Reader {
 public:
  static constexpr uint64_t kSeekPast = 1 << 16;
  Reader(std::istream& in, uint64_t size) : in_(in), size_(size) {}
  // Short runs (a token's text) are read through the stream's buffer: a seek empties it, and
  // a seek per token made the vocabulary cost 50,000 system calls a model.
  bool skip(uint64_t n) {
    // Comparing with what is left, rather than adding n to at_, cannot overflow. It is also what
    // catches a file cut short, since a seek past the end may succeed.
    if (n > size_ - at_) return false;
    at_ += n;
    if (n > kSeekPast)
      return static_cast<bool>(in_.seekg(static_cast<std::streamoff>(n), std::ios::cur));
    in_.ignore(static_cast<std::streamsize>(n));
    return in_.gcount() == static_cast<std::streamsize>(n);
  }
  // Takes the bytes as they lie in the file, so T must be a plain number and the machine's byte
  // order the file's.
  template <typename T>
  bool read(T& value) {
    if (sizeof value > size_ - at_) return false;
    at_ += sizeof value;
    return static_cast<bool>(in_.read(reinterpret_cast<char*>(&value), sizeof value));
  }
  bool read(std::string& text, uint32_t length) {
    // Checked before the resize, so a wild length cannot claim more memory than the file has
    // bytes.
    if (length > size_ - at_) return false;
    at_ += length;
    text.resize(length);
    return static_cast<bool>(in_.read(text.data(), length));
  }
  bool atEnd() const { return at_ == size_; }

 private:
  std::istream& in_;
  const uint64_t size_;
  // Never above size_, so size_ - at_ does not wrap around.
  uint64_t at_ = 0;
};

bool readHeader(Reader& r, WhisperHeader& h) {
  uint32_t magic = 0;
  // In the order the file stores them, which differs from no other list here: moving an entry
  // would fill the wrong field.
  int32_t* fields[] = {&h.nVocab,      &h.nAudioCtx, &h.nAudioState, &h.nAudioHead,
                       &h.nAudioLayer, &h.nTextCtx,  &h.nTextState,  &h.nTextHead,
                       &h.nTextLayer,  &h.nMels,     &h.ftype};
  if (!r.read(magic) || magic != kMagic) return false;
  for (int32_t* field : fields) {
    if (!r.read(*field)) return false;
  }
  return sane(h);
}

// The filter bank's shape, as the header calls for: a row of weights for each mel, one weight
// for each frequency bin.
bool readFilterShape(Reader& r, const WhisperHeader& h) {
  int32_t mels = 0, bins = 0;
  return r.read(mels) && r.read(bins) && mels == h.nMels && bins == kWhisperFrequencyBins;
}

bool skipFiltersAndVocabulary(Reader& r, const WhisperHeader& h) {
  int32_t tokens = 0;
  if (!readFilterShape(r, h)) return false;
  if (!r.skip(uint64_t{4} * h.nMels * kWhisperFrequencyBins) || !r.read(tokens)) return false;
  // The file may list fewer tokens than the model's vocabulary has, but not more.
  if (tokens < 0 || tokens > h.nVocab) return false;
  for (int32_t i = 0; i < tokens; ++i) {
    uint32_t length = 0;
    if (!r.read(length) || length > 256 || !r.skip(length)) return false;
  }
  return true;
}

// One tensor's record against what is expected of it; its data skipped.
bool skipTensor(Reader& r, std::map<std::string, Shape>& expected) {
  int32_t dims = 0, length = 0, type = 0;
  std::array<int32_t, 3> ne = {1, 1, 1};
  std::string name;
  if (!r.read(dims) || !r.read(length) || !r.read(type)) return false;
  if (dims < 1 || dims > 3 || length < 1 || length > 128) return false;
  for (int32_t i = 0; i < dims; ++i) {
    if (!r.read(ne[i])) return false;
  }
  if (!r.read(name, static_cast<uint32_t>(length))) return false;
  auto it = expected.find(name);
  // The type is compared here too, so the lookup in kTypes below works only on types the header
  // called for.
  if (it == expected.end() || it->second.type != type) return false;  // unknown or twice
  const Shape& shape = it->second;
  if (ne[0] != shape.ne[0] || ne[1] != shape.ne[1] || ne[2] != shape.ne[2]) return false;
  const TypeSize& size = kTypes.at(type);
  // Only whole blocks can be stored: a row of 384 does not divide into blocks of 256, so such a
  // matrix is refused.
  if (ne[0] % size.block != 0) return false;
  uint64_t bytes = uint64_t(ne[0] / size.block) * size.bytes * uint64_t(ne[1]) * uint64_t(ne[2]);
  // Striking the name off makes a second record of it unknown. shape refers into this entry, so
  // bytes has to be worked out before.
  expected.erase(it);
  return r.skip(bytes);
}

}  // namespace

std::vector<std::string> WhisperHeader::languages() const {
  if (!multilingual()) return {"en"};
  // Only the vocabulary of 51866 has "yue"; other multilingual ones stop at the 99 before it.
  size_t count = nVocab == 51866 ? 100 : 99;
  return {kLanguages.begin(), kLanguages.begin() + count};
}

bool WhisperHeader::live() const { return nAudioState <= 384 && ftype % kVersionFactor > kF16; }

// Size outweighs the rest: a step is worth 4, while English-only adds 2 and unquantized 1. A
// quantized multilingual model of width 512 scores 8, an unquantized English one of width 384
// scores 7.
int WhisperHeader::accuracy() const {
  static constexpr int32_t kSizes[] = {384, 512, 768, 1024, 1280};  // tiny ... large
  int size = 0;
  for (int32_t width : kSizes) size += nAudioState >= width;
  bool quantized = ftype % kVersionFactor > kF16;
  return size * 4 + (multilingual() ? 0 : 2) + (quantized ? 0 : 1);
}

std::optional<WhisperHeader> checkWhisperModel(std::istream& in, uint64_t size) {
  Reader r(in, size);
  WhisperHeader h{};
  if (!readHeader(r, h) || !skipFiltersAndVocabulary(r, h)) return std::nullopt;
  std::map<std::string, Shape> expected = expectedTensors(h);
  // Each turn strikes off one tensor or fails, so the loop ends. The tensors may come in any
  // order.
  while (!expected.empty()) {
    if (!skipTensor(r, expected)) return std::nullopt;
  }
  if (!r.atEnd()) return std::nullopt;
  return h;
}

namespace {

// read(stream, size) on the file, or nullopt when it cannot be opened.
template <typename Read>
auto fromFile(const fs::path& file, Read read) -> decltype(read(std::declval<std::istream&>(), 0)) {
  std::error_code error;
  // On failure this returns a huge number, which goes unused: error is tested before read is
  // called.
  uint64_t size = fs::file_size(file, error);
  std::ifstream in(file, std::ios::binary);
  if (error || !in) return std::nullopt;
  return read(in, size);
}

}  // namespace

std::optional<WhisperHeader> checkWhisperModel(const fs::path& file) {
  return fromFile(file,
                  [](std::istream& in, uint64_t size) { return checkWhisperModel(in, size); });
}

std::optional<std::vector<float>> readWhisperMelFilters(std::istream& in, uint64_t size) {
  Reader r(in, size);
  WhisperHeader h{};
  if (!readHeader(r, h) || !readFilterShape(r, h)) return std::nullopt;
  // The header has passed by now, so nMels is 80 or 128 and the size is modest.
  std::vector<float> filters(static_cast<size_t>(h.nMels) * kWhisperFrequencyBins);
  for (float& weight : filters) {
    if (!r.read(weight)) return std::nullopt;
  }
  return filters;
}

std::optional<std::vector<float>> readWhisperMelFilters(const fs::path& file) {
  return fromFile(file,
                  [](std::istream& in, uint64_t size) { return readWhisperMelFilters(in, size); });
}

std::vector<InstalledModel> listWhisperModels(const std::vector<fs::path>& roots) {
  std::vector<InstalledModel> models;
  for (const fs::path& root : roots) {
    std::error_code error;
    // A root that is missing or cannot be opened gives an empty range instead of an exception, and
    // adds no models.
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
      std::string name = entry.path().filename().string();
      // The name is tested first because the check below walks through the whole file.
      if (!name.starts_with("ggml-") || !name.ends_with(".bin")) continue;
      if (!entry.is_regular_file(error)) continue;
      std::optional<WhisperHeader> header = checkWhisperModel(entry.path());
      if (!header) continue;  // broken or foreign: the next choice is taken
      models.push_back({Engine::kWhisper, entry.path(), "", header->languages(), header->accuracy(),
                        header->live()});
    }
  }
  return models;
}

}  // namespace velmora
