/*
 * Splits a locale identifier into language and region, in either case, to choose the formatter; a
 * language other than "en" gets one that returns its input.
 */
#include "text/formatter.h"

#include <algorithm>

#include "text/format_en.h"

namespace velmora {
namespace {

class Unchanged final : public TranscriptFormatter {
 public:
  std::string format(std::string_view words) const override { return std::string(words); }
  bool capitalises() const override { return false; }
};

}  // namespace

std::unique_ptr<TranscriptFormatter> newFormatter(const std::string& locale) {
  // With no separator, npos becomes the size. For "en" the region's start, 3, is then clamped to
  // 2, where substr gives an empty string instead of throwing.
  size_t separator = std::min(locale.find_first_of("-_"), locale.size());
  std::string language = locale.substr(0, separator);
  std::string region = locale.substr(std::min(separator + 1, locale.size()), 2);
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // American spelling in the United States, and where no region is given.
  if (language == "en") return newEnglishFormatter(region.empty() || region == "US");
  return std::make_unique<Unchanged>();
}

}  // namespace velmora
