#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SameText, CanonicalEquivalence) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"hello", "hello", true},   {"caf\u00e9", "cafe\u0301", true},  // precomposed and combining
      {"\u212b", "\u00c5", true},  // angstrom sign and A with ring
      {"\ufb01", "fi", false},     // compatibility only
      {"hello", "hello ", false}, {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sameText(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(Trimmed, RemovesExactlyTheListedCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" hello ", "hello"},
      {"\t\n\v\f\r hello \r\n", "hello"},
      {"\u0085hello\u0085", "hello"},
      {"\u00a0\u2003hello\u3000", "hello"},        // Zs
      {"\u2028hello\u2029", "hello"},              // Zl, Zp
      {"\u200bhello\u200b", "\u200bhello\u200b"},  // zero width space is Cf: kept
      {"two  words", "two  words"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimmed(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora
