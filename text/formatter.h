// The written form of a transcript: the engine's words as a person writes them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class TranscriptFormatter {
 public:
  virtual ~TranscriptFormatter() = default;
  // The written text of words: the engine's lower-case words, separated by single spaces.
  // Pure; any one thread at a time (it keeps ICU formatters). Text it wrote formats to itself.
  virtual std::string format(std::string_view words) const = 0;
  // Whether format writes the capitals (the first word's, names'): words given to it may then
  // be lower case throughout. Otherwise they pass as they come.
  virtual bool capitalises() const = 0;
};

// The formatter for a locale identifier ("en-US", "en_GB"): English rules for every "en"
// locale, with American spelling for "en-US" and "en" alone; words pass through unchanged for
// languages without rules. Costly to make (it builds
// its name tables): once per recognizer.
std::unique_ptr<TranscriptFormatter> newFormatter(const std::string& locale);

}  // namespace velmora
