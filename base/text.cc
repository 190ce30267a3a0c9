/*
 * Compares, trims and converts UTF-8 text through ICU. The functions share no state. Ill-formed
 * bytes end a trim and stay in the result.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmora {

namespace {

// The controls are listed by hand because their category is Cc, not a separator; a no-break space
// counts through Zs.
bool blank(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  int8_t type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  // ICU calls do nothing once status holds a failure, so one check at the end covers both.
  icu::UnicodeString x = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
  icu::UnicodeString y = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
  return U_SUCCESS(status) && x == y;
}

std::string trimmed(std::string_view a) {
  const auto* s = reinterpret_cast<const uint8_t*>(a.data());
  int32_t length = static_cast<int32_t>(a.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // U8_NEXT gives a negative c for ill-formed bytes.
    if (c < 0 || !blank(c)) break;
    begin = next;
  }
  int32_t stop = length;
  // Bounded by begin: all-blank text leaves begin at length and yields an empty string.
  while (stop > begin) {
    int32_t previous = stop;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !blank(c)) break;
    stop = previous;
  }
  return std::string(a.substr(begin, stop - begin));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string currentLocaleIdentifier() { return icu::Locale::getDefault().getName(); }

}  // namespace velmora
