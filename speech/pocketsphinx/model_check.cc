/*
 * Walks a binary model definition from its first byte to its last and accepts it only if nothing
 * is left over. The header gives the counts, which must be sane before the later steps use them as
 * loop limits and index bounds. One Cursor passes from step to step, each starting where the one
 * before stopped, so the order of the calls is the layout of the file. The first failure ends the
 * walk.
 */
#include "speech/pocketsphinx/model_check.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Reads a binary mdef in order, never past its end.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool read(T& value) {
    // at_ stays at or below the size, so the subtraction cannot wrap; whatever moves at_ must keep
    // it so.
    if (sizeof value > bytes_.size() - at_) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool skip(size_t n) {
    if (n > bytes_.size() - at_) return false;
    at_ += n;
    return true;
  }
  // A phone's name: not empty, ended by a null.
  bool skipName() {
    size_t end = bytes_.find('\0', at_);
    if (end == std::string_view::npos || end == at_) return false;
    at_ = end + 1;
    return true;
  }
  // Rounds up to a multiple of 4 counted from the file's start: 5 becomes 8, 8 stays. The cap
  // holds at_ within the bytes when the file ends before the padding does.
  void align4() { at_ = std::min(bytes_.size(), (at_ + 3) / 4 * 4); }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string_view bytes_;
  size_t at_ = 0;
};

struct Counts {
  int32_t ciphones, phones, emitStates, ciSenones, senones, tmats, sseqs, contexts, treeNodes,
      silence;
  bool sane() const {
    auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    constexpr int32_t kMost = 1 << 24;
    return within(ciphones, 1, 1024) && within(phones, ciphones, kMost) &&
           within(emitStates, 1, 16) && within(senones, 1, kMost) &&
           within(ciSenones, 1, senones) && within(tmats, 1, kMost) && within(sseqs, 1, kMost) &&
           contexts == 3 && within(treeNodes, 0, kMost) && within(silence, 0, ciphones - 1);
  }
};

bool header(Cursor& in, Counts& c) {
  char magic[4];
  int32_t version = 0, description = 0;
  if (!in.read(magic) || std::memcmp(magic, "BMDF", 4) != 0) return false;
  if (!in.read(version) || version != 1 || !in.read(description) || description < 0) return false;
  if (!in.skip(description)) return false;
  for (int32_t* field : {&c.ciphones, &c.phones, &c.emitStates, &c.ciSenones, &c.senones, &c.tmats,
                         &c.sseqs, &c.contexts, &c.treeNodes, &c.silence}) {
    if (!in.read(*field)) return false;  // in the file's order
  }
  return c.sane();
}

bool tree(Cursor& in, const Counts& c) {
  for (int32_t i = 0; i < c.treeNodes; ++i) {
    int16_t context = 0, down = 0;
    int32_t target = 0;
    if (!in.read(context) || !in.read(down) || !in.read(target)) return false;
    // A leaf's target is a phone's index or -1; another node's target is the first of down nodes
    // in a row. With 10 nodes, target 7 and down 3 reach exactly 10 and pass, down 4 fails. The
    // sum is 64-bit because target comes straight from the file and could overflow 32 bits.
    bool leaf = down == 0;
    if (down < 0 || (leaf ? target < -1 || target >= c.phones
                          : target < 0 || int64_t{target} + down > c.treeNodes)) {
      return false;
    }
  }
  return true;
}

bool phones(Cursor& in, const Counts& c) {
  for (int32_t i = 0; i < c.phones; ++i) {
    int32_t sseq = 0, tmat = 0;
    if (!in.read(sseq) || !in.read(tmat) || !in.skip(4)) return false;
    if (sseq < 0 || sseq >= c.sseqs || tmat < 0 || tmat >= c.tmats) return false;
  }
  return true;
}

bool senoneSequences(Cursor& in, const Counts& c) {
  int32_t count = 0;
  // For 100 sequences of 3 states count must be 300, so a negative or oversized one is refused
  // before the loop.
  if (!in.read(count) || int64_t{count} != int64_t{c.sseqs} * c.emitStates) return false;
  for (int32_t i = 0; i < count; ++i) {
    int16_t senone = 0;
    if (!in.read(senone) || senone < 0 || senone >= c.senones) return false;
  }
  return true;
}

std::string readAll(const fs::path& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  // After an error size is no length, so this must precede the allocation. The empty result then
  // fails at the magic.
  if (error || !in) return {};
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

bool wellFormedModelDefinition(const fs::path& mdef) {
  const std::string bytes = readAll(mdef);
  Cursor in(bytes);
  Counts c{};
  if (!header(in, c)) return false;
  for (int32_t i = 0; i < c.ciphones; ++i) {
    if (!in.skipName()) return false;
  }
  in.align4();
  return tree(in, c) && phones(in, c) && senoneSequences(in, c) && in.atEnd();
}

}  // namespace velmora
