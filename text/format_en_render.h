// The English formatter's inner parts, shared by its files: the words its rules look for, the
// locale's written numbers, and one transcript's rendering.
#pragma once

#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "text/format_en_names.h"
#include "text/format_en_numbers.h"

namespace velmora::en {

// A small number is written in digits before a unit, after a label, or as an operand.
inline constexpr std::string_view kLabels[] = {
    "channel", "room",    "page",    "chapter",    "number",  "level",   "track",     "step",
    "version", "line",    "gate",    "platform",   "floor",   "episode", "season",    "apartment",
    "exit",    "route",   "highway", "interstate", "bus",     "flight",  "seat",      "table",
    "lane",    "volume",  "part",    "grade",      "section", "verse",   "question",  "item",
    "option",  "slide",   "figure",  "player",     "score",   "code",    "extension", "terminal",
    "speed",   "setting", "size",    "hdmi",       "input"};
inline constexpr std::string_view kOperators[] = {"plus",       "minus", "times", "divided",
                                                  "multiplied", "over",  "equals"};
// "no one", "one of them": one as a pronoun.
inline constexpr std::string_view kBeforeOne[] = {
    "no", "every", "any", "some", "the", "this", "that", "which", "each", "someone", "anyone"};
// "at six tomorrow": an hour after "at" with nothing that makes it a count.
inline constexpr std::string_view kAfterHour[] = {"",     "tomorrow", "today", "tonight", "sharp",
                                                  "on",   "in",       "every", "and",     "or",
                                                  "then", "please",   "so",    "but"};
inline constexpr std::string_view kYearCues[] = {
    "in",     "since", "until",  "till",   "from",   "year",   "by",   "before", "after",
    "during", "circa", "summer", "winter", "spring", "autumn", "fall", "class"};
// A street's kind, last in its name: "main street", "martin luther king boulevard".
inline constexpr std::string_view kStreets[] = {"street",  "avenue",   "road",  "drive",
                                                "lane",    "court",    "place", "parkway",
                                                "terrace", "boulevard"};
// Words that name no street, or make the number before them a count: "a one way street", "four
// wheel drive", "five more roads"; nor does an address's "dot" ("seven york dot tv street").
inline constexpr std::string_view kNoStreet[] = {
    "the",  "a",    "an",    "and",   "or",  "of",    "to",  "in",    "on",
    "at",   "for",  "my",    "your",  "his", "her",   "our", "their", "its",
    "this", "that", "more",  "other", "way", "wheel", "dot", "every", "each",
    "any",  "some", "which", "what",  "no",  "point", "oh"};

template <size_t n>
bool in(const std::string_view (&list)[n], std::string_view word) {
  return std::find(list, list + n, word) != list + n;
}

struct Currency {
  std::string_view word;
  const char16_t* code;
};
inline constexpr Currency kCurrencies[] = {
    {"dollar", u"USD"}, {"dollars", u"USD"}, {"euro", u"EUR"}, {"euros", u"EUR"}, {"yen", u"JPY"}};

inline const char16_t* currencyOf(std::string_view word) {
  for (const Currency& c : kCurrencies) {
    if (c.word == word) return c.code;
  }
  return nullptr;
}

// The locale's written numbers; each call some microseconds.
class Written {
 public:
  explicit Written(const icu::Locale& locale)
      : grouped_(icu::number::NumberFormatter::withLocale(locale)),
        plain_(grouped_.grouping(UNUM_GROUPING_OFF)),
        percent_(
            grouped_.unit(icu::NoUnit::percent()).precision(icu::number::Precision::unlimited())),
        ordinal_(icu::URBNF_ORDINAL, locale, status_) {
    // Made once: a formatter for a unit costs tens of microseconds.
    for (const Currency& c : kCurrencies) {
      UErrorCode status = U_ZERO_ERROR;
      icu::CurrencyUnit unit(c.code, status);
      if (U_FAILURE(status)) continue;
      auto withUnit = grouped_.unit(unit);
      money_.push_back({c.code, withUnit.precision(icu::number::Precision::maxFraction(6)),
                        withUnit.precision(icu::number::Precision::fixedFraction(2))});
    }
  }

  // With the fraction's digits as said: "one point zero" is "1.0", not "1".
  std::string grouped(const std::string& decimal, int fractionDigits = 0) const {
    return run(withFraction(grouped_, fractionDigits), decimal);
  }
  std::string plain(int64_t n) const { return run(plain_, std::to_string(n)); }
  std::string percent(const std::string& decimal, int fractionDigits) const {
    return run(withFraction(percent_, fractionDigits), decimal);
  }
  std::string ordinal(int64_t n) const {
    icu::UnicodeString out;
    if (U_FAILURE(status_)) return std::to_string(n);
    return toUtf8(ordinal_.format(n, out));
  }
  // "$4.50" with cents, else "$4".
  std::string money(const std::string& decimal, const char16_t* code, bool cents) const {
    for (const Money& m : money_) {
      if (std::u16string_view(m.code) == code) return run(cents ? m.cents : m.whole, decimal);
    }
    return decimal;
  }

 private:
  static icu::number::LocalizedNumberFormatter withFraction(
      const icu::number::LocalizedNumberFormatter& f, int digits) {
    return digits == 0 ? f : f.precision(icu::number::Precision::minMaxFraction(digits, digits));
  }
  static std::string run(const icu::number::LocalizedNumberFormatter& f,
                         const std::string& decimal) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = f.formatDecimal(decimal, status).toString(status);
    return U_FAILURE(status) ? decimal : toUtf8(out);
  }

  UErrorCode status_ = U_ZERO_ERROR;
  icu::number::LocalizedNumberFormatter grouped_, plain_, percent_;
  icu::RuleBasedNumberFormat ordinal_;
  struct Money {
    const char16_t* code;
    icu::number::LocalizedNumberFormatter whole, cents;
  };
  std::vector<Money> money_;
};

// "2" and "5" -> "2.5".
inline std::string decimalOf(const Spoken& s) {
  std::string text = std::to_string(s.value);
  return s.fraction.empty() ? text : text + "." + s.fraction;
}

inline int fractionDigits(const Spoken& s) { return static_cast<int>(s.fraction.size()); }

// A whole number that may be a year, read as one where the words around say so.
inline bool yearLike(const Spoken& s) {
  return !s.ordinal && s.fraction.empty() && s.scale == 1 && s.value >= 1000 && s.value < 2100;
}

inline bool roundScale(const Spoken& s) {
  return s.fraction.empty() &&
         ((s.value >= 1000000 && s.value % 1000000 == 0 && s.value < 1000000000) ||
          (s.value >= 1000000000 && s.value % 1000000000 == 0));
}

// "2.5 million" for a spoken decimal with its scale; "70 million" for a round number.
inline std::string scaledDecimal(const Spoken& s) {
  if (s.scale > 1) return decimalOf(s);
  int64_t scale = s.value % 1000000000 == 0 ? 1000000000 : 1000000;
  return std::to_string(s.value / scale);
}
inline std::string scaleWord(const Spoken& s) {
  int64_t scale = s.scale > 1 ? s.scale : s.value % 1000000000 == 0 ? 1000000000 : 1000000;
  return scale == 1000 ? "thousand" : scale == 1000000 ? "million" : "billion";
}

// "100", "1,500", "$4.50", "15%", "555-0199", "12:30": a number the words already give in digits
// (not "1,000th", "24/7").
bool writtenNumber(std::string_view word);
// A number's word or one in digits, or money ("twelve", "1280s", "$1.09"); word in lower case.
inline bool numberLike(std::string_view word) {
  return (!word.empty() && !std::isalpha(static_cast<unsigned char>(word[0]))) || numberWord(word);
}
// Whether word has a capital on its first letter only: "Sarah", "December".
bool capitalised(std::string_view word);
// A capital on word's first letter, unless it has a spelling of its own ("iPhone").
void capitalise(std::string& word);
// word in lower case (ASCII letters).
inline std::string lowered(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}
// "gmail.com", "john@gmail.com": an address already written, in any case.
bool writtenAddress(std::string_view word);
// How many words from at are digits said one by one, less a last one that begins a longer
// number: "nine one one million" has two, the million counts the last.
size_t saidDigits(const Words& words, size_t at);

// Between words that are not to be read as one number; it writes nothing (no word holds a
// space).
inline constexpr std::string_view kApart = " ";

// One transcript's rendering, word by word from the left.
class Render {
 public:
  // words as read (lower case), and as given where a word passes unchanged.
  Render(const Names& names, const Written& written, const Words& words, const Words& given)
      : names_(names), written_(written), w_(words), given_(given) {}
  std::string run();

 private:
  std::string_view word(size_t at) const { return at < w_.size() ? w_[at] : ""; }
  size_t special(size_t at);
  bool allTheTime(size_t at) const;  // "twenty four seven", written "24/7"
  size_t time(size_t at);
  size_t clockFace(size_t at);
  bool afterANumber() const;
  size_t pressure(size_t at);
  bool afterLetteredLabel(size_t at) const;
  size_t lettered(size_t at);
  size_t hundreds(size_t at);
  size_t street(size_t at);
  size_t streetLength(size_t at) const;
  void putStreetWord(size_t at);
  size_t corner(size_t at);
  size_t road(size_t at);
  size_t site(size_t at, std::string& site) const;
  size_t address(size_t at);
  bool labelIs(size_t at) const;
  bool afterLabel(size_t at) const;
  bool labelBeforeNumber(size_t at) const;
  bool range(size_t at, size_t end) const;
  bool startsRange(size_t at) const;
  size_t digits(size_t at);
  size_t number(size_t at);
  size_t ordinal(const Spoken& s, size_t at);
  bool dayOfTheMonth(size_t at, size_t end) const;
  bool firstDayBefore(size_t end) const;
  size_t money(const Spoken& s, size_t at);
  size_t aDollarAnd(size_t at);
  size_t date(size_t at);
  size_t name(size_t at);
  bool commonFamily(size_t at) const;
  size_t writtenMoney(size_t at);
  bool smallInDigits(const Spoken& s, size_t at) const;
  bool aScale(const Spoken& s, size_t at) const;
  bool operand(size_t at, size_t end) const;
  bool firstOfCounts(size_t end) const;
  bool yearContext(size_t at) const;
  std::optional<Spoken> yearAt(size_t at) const;
  void putNumber(std::string token, size_t end) {
    numberWritten_ = token;
    out_.push_back(std::move(token));
    numberEnd_ = end;
  }

  const Names& names_;
  const Written& written_;
  const Words& w_;
  const Words& given_;
  std::vector<std::string> out_;
  size_t numberStart_ = SIZE_MAX;  // where the last number written in digits began, if alone
  size_t numberEnd_ = SIZE_MAX;    // and ended
  std::string numberWritten_;      // and how it was written
};

}  // namespace velmora::en
