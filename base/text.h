// Unicode text helpers on ICU.
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace velmora {

// Canonical equivalence of two UTF-8 texts: NFD forms compare equal.
bool sameText(std::string_view a, std::string_view b);

// a without leading and trailing U+0009..U+000D, U+0085 and characters of the general
// categories Zs, Zl and Zp.
std::string trimmed(std::string_view a);

// s in UTF-8.
std::string toUtf8(const icu::UnicodeString& s);

// The identifier of the user's current locale, e.g. "en_US".
std::string currentLocaleIdentifier();

}  // namespace velmora
