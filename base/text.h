// Unicode text helpers on ICU.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Canonical equivalence of two UTF-8 texts: NFD forms compare equal.
bool sameText(std::string_view a, std::string_view b);

// a without leading and trailing U+0009..U+000D, U+0085 and characters of the general
// categories Zs, Zl and Zp.
std::string trimmed(std::string_view a);

// The identifier of the user's current locale, e.g. "en_US".
std::string currentLocaleIdentifier();

}  // namespace velmora
