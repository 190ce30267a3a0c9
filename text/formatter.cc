/*
 * Picks a formatter by language alone: "en" in any case gets the English rules, other languages
 * get their words back unchanged.
 */
#include "text/formatter.h"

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
  std::string language = locale.substr(0, locale.find_first_of("-_"));
  // The cast matters: std::tolower is undefined for negative char values.
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (language == "en") return newEnglishFormatter();
  return std::make_unique<Unchanged>();
}

}  // namespace velmora
