// English transcripts as a person writes them. Which words are a number, a time, money, a
// year or a name is decided here; ICU writes the numbers in the locale's way.
#include "text/format_en.h"

#include <unicode/numberformatter.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "base/text.h"
#include "text/format_en_names.h"
#include "text/format_en_numbers.h"

namespace velmora {
namespace {

using en::Spoken;
using en::Words;

// A small number is written in digits before a unit, after a label, or as an operand.
constexpr std::string_view kUnits[] = {
    "second",     "seconds",     "minute",      "minutes",      "hour",       "hours",
    "day",        "days",        "week",        "weeks",        "month",      "months",
    "year",       "years",       "millisecond", "milliseconds", "meter",      "meters",
    "kilometer",  "kilometers",  "centimeter",  "centimeters",  "millimeter", "millimeters",
    "metre",      "metres",      "kilometre",   "kilometres",   "centimetre", "centimetres",
    "millimetre", "millimetres", "mile",        "miles",        "foot",       "feet",
    "inch",       "inches",      "yard",        "yards",        "acre",       "acres",
    "degree",     "degrees",     "pound",       "pounds",       "kilo",       "kilos",
    "kilogram",   "kilograms",   "gram",        "grams",        "ton",        "tons",
    "tonne",      "tonnes",      "ounce",       "ounces",       "liter",      "liters",
    "litre",      "litres",      "milliliter",  "milliliters",  "millilitre", "millilitres",
    "gallon",     "gallons",     "pint",        "pints",        "quart",      "quarts",
    "cup",        "cups",        "tablespoon",  "tablespoons",  "teaspoon",   "teaspoons",
    "percent",    "calorie",     "calories",    "cent",         "cents",      "dollar",
    "dollars",    "euro",        "euros",       "yen",          "kilobyte",   "kilobytes",
    "megabyte",   "megabytes",   "gigabyte",    "gigabytes",    "terabyte",   "terabytes",
    "volt",       "volts",       "watt",        "watts",        "kilowatt",   "kilowatts",
    "hertz",      "o'clock",     "am",          "pm",           "a.m.",       "p.m.",
    "x"};
constexpr std::string_view kLabels[] = {
    "channel", "room",   "page",    "chapter",  "number", "level",    "track",  "step",
    "version", "line",   "gate",    "platform", "floor",  "episode",  "season", "apartment",
    "exit",    "route",  "highway", "bus",      "flight", "seat",     "table",  "lane",
    "volume",  "part",   "grade",   "section",  "verse",  "question", "item",   "option",
    "slide",   "figure", "player",  "score",    "code",   "extension"};
constexpr std::string_view kOperators[] = {"plus",       "minus", "times", "divided",
                                           "multiplied", "over",  "equals"};
// "no one", "one of them": one as a pronoun.
constexpr std::string_view kBeforeOne[] = {"no",   "every", "any",  "some",    "the",   "this",
                                           "that", "which", "each", "someone", "anyone"};
// "at six tomorrow": an hour after "at" with nothing that makes it a count.
constexpr std::string_view kAfterHour[] = {"",     "tomorrow", "today", "tonight", "sharp",
                                           "on",   "in",       "every", "and",     "or",
                                           "then", "please",   "so",    "but"};
constexpr std::string_view kYearCues[] = {"in",     "since",  "until",  "till",   "from",  "year",
                                          "by",     "before", "after",  "during", "circa", "summer",
                                          "winter", "spring", "autumn", "fall",   "class"};
// A street's kind, last in its name: "main street", "martin luther king boulevard".
constexpr std::string_view kStreets[] = {"street", "avenue", "road",    "drive",   "lane",
                                         "court",  "place",  "parkway", "terrace", "boulevard"};
// Words that name no street, or make the number before them a count: "a one way street", "four
// wheel drive", "five more roads".
constexpr std::string_view kNoStreet[] = {
    "the", "a",     "an",    "and",  "or",  "of",    "to",    "in",   "on",   "at",    "for",
    "my",  "your",  "his",   "her",  "our", "their", "its",   "this", "that", "more",  "other",
    "way", "wheel", "every", "each", "any", "some",  "which", "what", "no",   "point", "oh"};

template <size_t n>
bool in(const std::string_view (&list)[n], std::string_view word) {
  return std::find(list, list + n, word) != list + n;
}

struct Currency {
  std::string_view word;
  const char16_t* code;
};
constexpr Currency kCurrencies[] = {
    {"dollar", u"USD"}, {"dollars", u"USD"}, {"euro", u"EUR"}, {"euros", u"EUR"}, {"yen", u"JPY"}};

const char16_t* currencyOf(std::string_view word) {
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
std::string decimalOf(const Spoken& s) {
  std::string text = std::to_string(s.value);
  return s.fraction.empty() ? text : text + "." + s.fraction;
}

int fractionDigits(const Spoken& s) { return static_cast<int>(s.fraction.size()); }

// A whole number that may be a year, read as one where the words around say so.
bool yearLike(const Spoken& s) {
  return !s.ordinal && s.fraction.empty() && s.scale == 1 && s.value >= 1000 && s.value < 2100;
}

bool roundScale(const Spoken& s) {
  return s.fraction.empty() &&
         ((s.value >= 1000000 && s.value % 1000000 == 0 && s.value < 1000000000) ||
          (s.value >= 1000000000 && s.value % 1000000000 == 0));
}

// "2.5 million" for a spoken decimal with its scale; "70 million" for a round number.
std::string scaledDecimal(const Spoken& s) {
  if (s.scale > 1) return decimalOf(s);
  int64_t scale = s.value % 1000000000 == 0 ? 1000000000 : 1000000;
  return std::to_string(s.value / scale);
}
std::string scaleWord(const Spoken& s) {
  int64_t scale = s.scale > 1 ? s.scale : s.value % 1000000000 == 0 ? 1000000000 : 1000000;
  return scale == 1000 ? "thousand" : scale == 1000000 ? "million" : "billion";
}

class English final : public TranscriptFormatter {
 public:
  English() : written_(icu::Locale::getUS()) {}
  std::string format(std::string_view words) const override;
  bool capitalises() const override { return true; }

  const en::Names& names() const { return names_; }
  const Written& written() const { return written_; }

 private:
  en::Names names_;
  Written written_;
};

// "100", "1,500", "$4.50", "15%", "555-0199", "12:30": a number the words already give in digits
// (not "1,000th", "24/7").
bool writtenNumber(std::string_view word) {
  size_t digit = word.find_first_not_of("$€£");
  if (digit == std::string_view::npos || digit > 3 || word[digit] < '0' || word[digit] > '9') {
    return false;
  }
  std::string_view rest = word.substr(digit);
  if (rest.back() == '%') rest.remove_suffix(1);
  return rest.find_first_not_of("0123456789,.-:") == std::string_view::npos;
}

// A capital on word's first letter, unless it has a spelling of its own ("iPhone").
void capitalise(std::string& word) {
  if (!word.empty() &&
      std::none_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  }
}

// Between words that are not to be read as one number; it writes nothing (no word holds a
// space).
constexpr std::string_view kApart = " ";

// One transcript's rendering, word by word from the left.
class Render {
 public:
  // words as read (lower case), and as given where a word passes unchanged.
  Render(const English& english, const Words& words, const Words& given)
      : e_(english), w_(words), given_(given) {}
  std::string run();

 private:
  std::string_view word(size_t at) const { return at < w_.size() ? w_[at] : ""; }
  size_t special(size_t at);
  bool allTheTime(size_t at) const;  // "twenty four seven", written "24/7"
  size_t time(size_t at);
  size_t clockFace(size_t at);
  size_t hundreds(size_t at);
  size_t street(size_t at);
  size_t streetLength(size_t at) const;
  bool afterLabel(size_t at) const;
  bool labelBeforeNumber(size_t at) const;
  bool range(size_t at, size_t end) const;
  size_t digits(size_t at);
  size_t number(size_t at);
  size_t ordinal(const Spoken& s, size_t at);
  bool dayOfTheMonth(size_t at, size_t end) const;
  size_t money(const Spoken& s, size_t at);
  size_t date(size_t at);
  size_t name(size_t at);
  size_t writtenMoney(size_t at);
  bool smallInDigits(const Spoken& s, size_t at) const;
  bool operand(size_t at, size_t end) const;
  bool yearContext(size_t at) const;
  std::optional<Spoken> yearAt(size_t at) const;
  void putNumber(std::string token, size_t end) {
    numberWritten_ = token;
    out_.push_back(std::move(token));
    numberEnd_ = end;
  }

  const English& e_;
  const Words& w_;
  const Words& given_;
  std::vector<std::string> out_;
  size_t numberStart_ = SIZE_MAX;  // where the last number written in digits began, if alone
  size_t numberEnd_ = SIZE_MAX;    // and ended
  std::string numberWritten_;      // and how it was written
};

std::string Render::run() {
  for (size_t at = 0; at < w_.size();) {
    if (w_[at] == kApart) {
      ++at;
      continue;
    }
    size_t lastEnd = numberEnd_, tokens = out_.size(), taken = special(at);
    if (!taken) taken = street(at);
    if (!taken) taken = clockFace(at);
    if (!taken) taken = hundreds(at);
    if (!taken) taken = time(at);
    if (!taken) taken = digits(at);
    if (!taken) taken = number(at);
    if (!taken) taken = date(at);
    if (!taken) taken = name(at);
    if (!taken) taken = writtenMoney(at);
    if (!taken) {
      out_.emplace_back(labelBeforeNumber(at) ? w_[at] : given_[at]);
      taken = 1;
    }
    // A number's start, where it is the one token written ("May 2029" is two).
    if (numberEnd_ != lastEnd) numberStart_ = out_.size() == tokens + 1 ? at : SIZE_MAX;
    at += taken;
  }
  if (!out_.empty()) capitalise(out_[0]);
  std::string text;
  for (const std::string& token : out_) text += (text.empty() ? "" : " ") + token;
  return text;
}

// A time read off a clock's face, kept in words as "a quarter past seven" is: "twenty past
// six", "at ten to six" ("we won ten to six" is a score); not before another number.
size_t Render::clockFace(size_t at) {
  static constexpr std::string_view kBeforeTo[] = {"at",     "by",     "until", "till", "about",
                                                   "around", "before", "after", "it's"};
  auto numberAt = [&](size_t i) {  // as read now or when written again: "1280s", "$1.09"
    std::string_view w = word(i);
    return w == kApart || (!w.empty() && !std::isalpha(static_cast<unsigned char>(w[0]))) ||
           en::numberWord(w) || en::startsNumber(w_, i);
  };
  std::optional<Spoken> minutes = en::readCardinal(w_, at);
  if (!minutes || minutes->ordinal || minutes->value < 1 || minutes->value > 30) return 0;
  size_t joint = at + minutes->length;
  bool cue = in(kBeforeTo, word(at - 1)) || (word(at - 1) == "is" && word(at - 2) == "it");
  if (word(joint) != "past" && !(word(joint) == "to" && cue)) return 0;
  std::optional<Spoken> hour = en::readCardinal(w_, joint + 1);
  if (!hour || hour->ordinal || hour->length != 1 || hour->value < 1 || hour->value > 12 ||
      numberAt(joint + 2)) {
    return 0;
  }
  for (size_t i = at; i < joint + 2; ++i) out_.emplace_back(given_[i]);
  std::string_view after = word(joint + 2);
  bool am = after == "am" || after == "a.m.", pm = after == "pm" || after == "p.m.";
  if (!am && !pm) return joint + 2 - at;
  out_.emplace_back(am ? "AM" : "PM");  // "twenty to seven AM"
  return joint + 3 - at;
}

bool Render::allTheTime(size_t at) const {
  return word(at) == "twenty" && word(at + 1) == "four" && word(at + 2) == "seven";
}

size_t Render::special(size_t at) {
  if (allTheTime(at)) {
    out_.push_back("24/7");
    return 3;
  }
  return 0;
}

// "six o'clock", "six thirty", "seven oh five am", "seven pm", "seven p m" (the letters).
size_t Render::time(size_t at) {
  std::optional<Spoken> hour = en::readCardinal(w_, at);
  if (!hour || hour->length != 1 || hour->ordinal || hour->value < 1 || hour->value > 12 ||
      in(kLabels, word(at - 1))) {
    return 0;
  }
  std::string text = std::to_string(hour->value);
  if (word(at + 1) == "o'clock") {
    putNumber(text + " o'clock", at + 2);
    return 2;
  }
  size_t end = at + 1, length = 0;
  std::optional<int> minutes = en::readMinutes(w_, end, length);
  if (minutes) end += length;
  std::string_view suffix = word(end);
  bool letters = (suffix == "a" || suffix == "p") && word(end + 1) == "m";
  bool am = suffix == "am" || suffix == "a.m." || (letters && suffix == "a");
  bool pm = suffix == "pm" || suffix == "p.m." || (letters && suffix == "p");
  if (!minutes && !am && !pm) return 0;
  std::string_view next = word(end) == kApart ? word(end + 1) : word(end);
  if (minutes && !am && !pm &&
      (en::digitOf(next) >= 0 || next == "oh" || writtenNumber(next) || in(kUnits, next))) {
    return 0;  // digits said one by one, or a count: "nine oh two one oh", "six thirty minutes"
  }
  if (minutes) text += (*minutes < 10 ? ":0" : ":") + std::to_string(*minutes);
  if (am || pm) text += am ? " AM" : " PM";
  end += am || pm ? (letters ? 2 : 1) : 0;
  putNumber(text, end);
  return end - at;
}

// "flight two thirty seven", "my room number is four twelve", "three fifty degrees", "one
// twenty over eighty", "two fifty dollars", "one twenty three main street": hundreds said as a
// digit and the rest where no time is meant.
size_t Render::hundreds(size_t at) {
  std::optional<Spoken> s = en::readHundreds(w_, at);
  if (!s) return 0;
  size_t end = at + s->length;
  std::string_view next = word(end);
  bool clock = next == "am" || next == "pm" || next == "a" || next == "p" || next == "o'clock";
  bool labelIs = (word(at - 1) == "is" || word(at - 1) == "was") && in(kLabels, word(at - 2));
  const char16_t* currency = currencyOf(next);  // "two fifty dollars"
  bool oven = en::nearOven(at, [this](size_t i) { return w_[i]; }) && !clock;
  bool notATime = afterLabel(at) || labelIs || next == "degrees" || oven || streetLength(end) ||
                  operand(at, end) || currency;
  if (!notATime) return 0;
  if (currency) {
    putNumber(e_.written().money(std::to_string(s->value), currency, false), ++end);
  } else {
    putNumber(e_.written().plain(s->value), end);
  }
  return end - at;
}

// "channel five", "the volume up to eight", "set the channel to four".
bool Render::afterLabel(size_t at) const {
  if (word(at - 1) != "to") return in(kLabels, word(at - 1));
  bool upOrDown = word(at - 2) == "up" || word(at - 2) == "down";
  return in(kLabels, word(at - 2 - upOrDown));
}

// "episode" before its number, in lower case whatever the engine wrote ("Play Episode 5 of
// Season 2"); not a road's name ("Route 66").
bool Render::labelBeforeNumber(size_t at) const {
  if (!in(kLabels, w_[at]) || w_[at] == "route" || w_[at] == "highway") return false;
  return en::startsNumber(w_, at + 1) || writtenNumber(word(at + 1));
}

// How many words from at name a street after a house's number, its kind last ("main street",
// "martin luther king boulevard"), or 0.
size_t Render::streetLength(size_t at) const {
  for (size_t n = 2; n <= 4; ++n) {
    std::string w(word(at + n - 2));  // lowered below: w_ keeps a name's own capitals ("YouTube")
    bool letters = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) || c == '\'';
    });
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<Spoken> number = en::readCardinal(Words{w}, 0);
    bool ordinal = number && number->ordinal && n == 2 && word(at - 1) == "on";
    if (!letters || (en::numberWord(w) && !ordinal) || in(kNoStreet, w) || in(kUnits, w) ||
        in(kStreets, w)) {
      return 0;
    }
    std::string_view kind = word(at + n - 1);
    if (ordinal) return kind == "street" || kind == "avenue" ? 2 : 0;  // "on fifth avenue"
    if (in(kStreets, kind)) return n;
  }
  return 0;
}

// A street's name after a house's number or "on": "123 Main Street", "on Wall Street"; a street
// after its number: "on 23rd Street".
size_t Render::street(size_t at) {
  size_t n = numberEnd_ == at || word(at - 1) == "on" ? streetLength(at) : 0;
  std::string_view last = numberWritten_;
  bool ordinal = last.size() > 2 && last[0] >= '1' && last[0] <= '9' &&
                 (last.ends_with("st") || last.ends_with("nd") || last.ends_with("rd") ||
                  last.ends_with("th"));
  if (numberEnd_ == at && ordinal && (word(at) == "street" || word(at) == "avenue")) n = 1;
  for (size_t i = at; i < at + n; ++i) {
    std::optional<en::Names::Found> name = e_.names().at(w_, i);
    out_.push_back(name && name->length == 1 ? name->written : std::string(given_[i]));
    capitalise(out_.back());
  }
  return n;
}

// How many words from at are digits said one by one, less a last one that begins a longer
// number: "nine one one million" has two, the million counts the last.
size_t saidDigits(const Words& words, size_t at) {
  size_t n = en::digitRun(words, at);
  std::optional<Spoken> last = n ? en::readCardinal(words, at + n - 1) : std::nullopt;
  return last && last->length > 1 ? n - 1 : n;
}

// Digits said one by one: "nine one one", "five five five one two three four".
size_t Render::digits(size_t at) {
  size_t n = saidDigits(w_, at);
  if (n < 3) return 0;
  std::string d;
  for (size_t i = at; i < at + n; ++i)
    d += static_cast<char>('0' + std::max(0, en::digitOf(w_[i])));
  if (const char16_t* code = currencyOf(word(at + n))) {  // "one five zero dollars": $150
    putNumber(e_.written().money(d, code, false), at + n + 1);
    return n + 1;
  }
  if (n == 7) d.insert(3, "-");
  if (n == 10) d = d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
  if (n == 11 && d[0] == '1') d = "1-" + d.substr(1, 3) + "-" + d.substr(4, 3) + "-" + d.substr(7);
  putNumber(d, at + n);
  return n;
}

size_t Render::number(size_t at) {
  std::optional<Spoken> s = en::readNumber(w_, at);
  if (!s) return 0;
  size_t end = at + s->length;
  const Written& written = e_.written();
  if (s->decade || (s->pairYear && !currencyOf(word(end)))) {
    putNumber(written.plain(s->value) + (s->decade ? "s" : ""), end);
  } else if (s->ordinal) {
    return ordinal(*s, at);
  } else if (size_t taken = money(*s, at)) {
    return taken;
  } else if (word(end) == "percent") {
    putNumber(written.percent(decimalOf(*s), fractionDigits(*s)), ++end);
  } else if (s->scale > 1 || roundScale(*s)) {
    putNumber(written.grouped(scaledDecimal(*s), fractionDigits(*s)) + " " + scaleWord(*s), end);
  } else if (!s->fraction.empty() || s->value >= 10) {
    bool year = yearLike(*s) && yearContext(at);
    putNumber(year ? written.plain(s->value) : written.grouped(decimalOf(*s), fractionDigits(*s)),
              end);
  } else if (smallInDigits(*s, at)) {
    putNumber(written.plain(s->value), end);
  } else {
    return 0;
  }
  return end - at;
}

// Ordinals from 10 up in digits ("21st"), smaller ones in words but in dates ("the 3rd of May").
size_t Render::ordinal(const Spoken& s, size_t at) {
  size_t end = at + s.length;
  bool date = (word(end) == "of" && e_.names().monthAt(w_, end + 1)) || dayOfTheMonth(at, end);
  if (s.value < 10 && !date) return 0;
  putNumber(e_.written().ordinal(s.value), end);
  return s.length;
}

// "remind me on the first to pay rent", "by the third", "the first of every month": a day of
// the month with no noun after it ("on the first floor", "on the second to last page").
bool Render::dayOfTheMonth(size_t at, size_t end) const {
  static constexpr std::string_view kBefore[] = {"on",     "by",    "until", "till",
                                                 "before", "after", "since"};
  static constexpr std::string_view kAfter[] = {"",    "to",     "at",   "and", "or", "of", "so",
                                                "but", "please", "then", "i",   "we", "you"};
  static constexpr std::string_view kWhichMonth[] = {"the",  "every", "each",
                                                     "this", "next",  "last"};
  if (word(at - 1) != "the") return false;
  if (word(end) == "of" && in(kWhichMonth, word(end + 1)) && word(end + 2) == "month") return true;
  if (!in(kBefore, word(at - 2))) return false;
  return in(kAfter, word(end)) && !(word(end) == "to" && word(end + 1) == "last");
}

// "ten dollars", "four dollars fifty", "four dollars and fifty cents", "a million dollars".
size_t Render::money(const Spoken& s, size_t at) {
  size_t end = at + s.length;
  const char16_t* code = currencyOf(word(end));
  if (!code) return 0;
  ++end;
  const Written& written = e_.written();
  if (s.scale > 1 || roundScale(s)) {
    putNumber(written.money(scaledDecimal(s), code, false) + " " + scaleWord(s), end);
    return end - at;
  }
  std::string amount = decimalOf(s);
  bool cents = !s.fraction.empty();
  size_t c = end + (word(end) == "and");
  std::optional<Spoken> part = s.fraction.empty() ? en::readCardinal(w_, c) : std::nullopt;
  if (part && !part->ordinal && part->value > 0 && part->value < 100) {
    end = c + part->length;
    end += word(end) == "cents" || word(end) == "cent";
    amount += (part->value < 10 ? ".0" : ".") + std::to_string(part->value);
    cents = true;
  }
  putNumber(written.money(amount, code, cents), end);
  return end - at;
}

bool Render::smallInDigits(const Spoken& s, size_t at) const {
  size_t end = at + s.length;
  std::string_view before = word(at - 1), after = word(end);
  if (afterLabel(at)) return true;
  if (s.value == 1 && (in(kBeforeOne, before) || after == "of" || after == "another")) {
    return false;
  }
  bool date = after == "second" && word(end + 1) == "of" && e_.names().monthAt(w_, end + 2);
  if ((in(kUnits, after) && !date) || operand(at, end) || range(at, end)) return true;
  if (s.value >= 1 && streetLength(end) && !in(kBeforeOne, before) && before != "a") return true;
  return before == "at" && s.value >= 1 && in(kAfterHour, after);
}

// A number at either end of a range: "from nine to five", "from one to ten", "from 2:30 to
// four".
bool Render::range(size_t at, size_t end) const {
  if (word(at - 1) == "from" && word(end) == "to") {
    std::optional<Spoken> last = en::readNumber(w_, end + 1);
    bool digits = last && !last->ordinal && !last->decade && !allTheTime(end + 1);
    return digits || writtenNumber(word(end + 1));  // as it will be written: not "1980s", "24/7"
  }
  if (word(at - 1) != "to" || at < 3) return false;
  size_t to = at - 1, from = at - 2;
  while (from > 0 && w_[from] != "from") --from;
  if (w_[from] != "from") return false;
  // The number before "to" whole, not an amount: written by us just now, or given in digits.
  bool ours = numberStart_ == from + 1 && numberEnd_ == to;
  std::string_view first = ours ? numberWritten_ : from + 2 == to ? word(from + 1) : "";
  return !first.empty() && first[0] >= '0' && first[0] <= '9' && writtenNumber(first);
}

// A number beside an operator with a number on its other side: "two plus three", "100 plus 2".
// Only numbers that stay digits when written again count ("10th", "June 3rd" do not), so
// written text formats to itself.
bool Render::operand(size_t at, size_t end) const {
  std::string_view after = word(end);
  if (in(kOperators, after)) {
    size_t next = end + 1 + (word(end + 1) == "by");
    std::optional<Spoken> other = en::readNumber(w_, next);
    bool digits = other && !other->ordinal && !other->decade && !allTheTime(next);
    if (digits || writtenNumber(word(next))) return true;
  }
  size_t op = at - 1;
  if (at >= 2 && word(at - 1) == "by" && in(kOperators, word(at - 2))) op = at - 2;
  if (at < 1 || !in(kOperators, word(op))) return false;
  return writtenNumber(numberEnd_ == op ? numberWritten_ : word(op - 1));
}

bool Render::yearContext(size_t at) const { return at > 0 && in(kYearCues, w_[at - 1]); }

// Four digits said one by one that make a year: "one nine nine oh".
std::optional<Spoken> digitYear(const Words& words, size_t at) {
  if (saidDigits(words, at) != 4 || en::digitOf(words[at]) < 1) return std::nullopt;
  Spoken year;
  year.length = 4;
  for (size_t i = at; i < at + 4; ++i) {
    year.value = year.value * 10 + std::max(0, en::digitOf(words[i]));  // "oh" is a zero
  }
  return year;
}

// A year after a month or its day: said ("nineteen ninety"), written ("1990") or said digit by
// digit, and not an amount ("May 10th, twenty twenty dollars").
std::optional<Spoken> Render::yearAt(size_t at) const {
  std::optional<Spoken> year = en::readNumber(w_, at);
  if (!year || !yearLike(*year)) year = en::readDigits(w_, at);
  if (!year || !yearLike(*year)) year = digitYear(w_, at);
  if (!year || !yearLike(*year) || currencyOf(word(at + year->length))) return std::nullopt;
  return year;
}

// A month with its day and year: "june third" -> "June 3rd", "January 5th, 2026", "May 2026";
// the day and year may come in digits ("july 4th 1990").
size_t Render::date(size_t at) {
  std::optional<std::string> month = e_.names().monthAt(w_, at);
  if (!month) return 0;
  out_.push_back(*month);
  size_t end = at + 1;
  const Written& written = e_.written();
  if (std::optional<Spoken> year = yearAt(end)) {
    putNumber(written.plain(year->value), end + year->length);
    return 1 + year->length;
  }
  std::optional<Spoken> day = en::readCardinal(w_, end);
  if (!day) day = en::readDigits(w_, end);
  if (!day || day->value < 1 || day->value > 31) return 1;
  end += day->length;
  std::string text = written.ordinal(day->value);
  if (std::optional<Spoken> year = yearAt(end)) {
    out_.push_back(text + ",");
    text = written.plain(year->value);
    end += year->length;
  }
  putNumber(text, end);
  return end - at;
}

// An amount in digits before its currency, as another engine writes it: "300 euros" is "€300",
// "19.99 dollars" "$19.99".
size_t Render::writtenMoney(size_t at) {
  std::string_view amount = word(at);
  const char16_t* code = currencyOf(word(at + 1));
  if (!code || amount.empty() || amount[0] < '0' || amount[0] > '9' ||
      amount.find_first_not_of("0123456789,.") != std::string_view::npos) {
    return 0;
  }
  std::string decimal(amount);
  std::erase(decimal, ',');
  if (decimal.back() == '.' || std::count(decimal.begin(), decimal.end(), '.') > 1) return 0;
  bool cents = decimal.find('.') != std::string::npos;
  putNumber(e_.written().money(decimal, code, cents), at + 2);
  return 2;
}

size_t Render::name(size_t at) {
  std::optional<en::Names::Found> found = e_.names().at(w_, at);
  if (!found) return 0;
  out_.push_back(found->written);
  return found->length;
}

// A number under 100 written in digits ("2 tickets", "12 times eight", "2 PM", as another
// engine writes them) is read as its words, so that our rules decide how it is written.
constexpr std::string_view kUnder20[] = {"zero",    "one",     "two",       "three",    "four",
                                         "five",    "six",     "seven",     "eight",    "nine",
                                         "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                         "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::string_view kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                      "fifty", "sixty", "seventy", "eighty", "ninety"};

bool smallInteger(std::string_view word) {
  return !word.empty() && word.size() <= 2 && (word.size() == 1 || word[0] != '0') &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Appends word to words, read as the engine would say it; previous is the word before it.
void addWord(std::string_view word, std::string_view previous, Words& words) {
  if (smallInteger(previous) && (word == "AM" || word == "PM")) {
    return words.push_back(word == "AM" ? "am" : "pm");
  }
  if (!smallInteger(word)) return words.push_back(word);
  int n = std::stoi(std::string(word));
  if (n < 20) return words.push_back(kUnder20[n]);
  words.push_back(kTens[n / 10]);
  if (n % 10) words.push_back(kUnder20[n % 10]);
}

// "December", "Sarah", "Two" (a capital the engine never gives, as written text or another
// engine writes it): read in lower case, so that the rules see the word, and kept as given if
// no rule takes it.
bool capitalised(std::string_view word) {
  return !word.empty() && word[0] >= 'A' && word[0] <= 'Z' &&
         std::none_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lowerFirst(std::string_view word) {
  std::string lower(word);
  if (!lower.empty())
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  return lower;
}

// A word that may join a number beside it: "twenty" "one", "a" "million", "oh" "five", "point"
// "two"; not a unit ("0 second" is a count, so a number before it stays in digits).
bool joinsNumbers(std::string_view word) {
  std::string lower = lowerFirst(word);
  if (in(kUnits, lower)) return false;
  return smallInteger(word) || lower == "a" || lower == "oh" || lower == "point" ||
         en::numberWord(lower);
}

// A digit alone, in digits or in words: digits said one by one join ("5 5 5 0 1 9 9").
bool digitAlone(std::string_view word) {
  std::string lower = lowerFirst(word);
  return (word.size() == 1 && word[0] >= '0' && word[0] <= '9') || lower == "oh" ||
         en::digitOf(lower) >= 0;
}

// Numbers given in digits apart ("20 1 million", "one 29", "10 10") stay apart when read as
// words; a scale after one is its own ("5 million").
bool apart(std::string_view previous, std::string_view token) {
  if ((digitAlone(previous) && digitAlone(token)) || en::multiplies(token)) return false;
  return (smallInteger(token) && joinsNumbers(previous)) ||
         (smallInteger(previous) && joinsNumbers(token));
}

std::string English::format(std::string_view text) const {
  Words words, given;
  std::deque<std::string> lowered;
  std::string_view previous;
  for (size_t at = 0, space; at < text.size(); at = space + 1) {
    space = text.find(' ', at);
    if (space == std::string_view::npos) space = text.size();
    if (space == at) continue;
    std::string_view token = text.substr(at, space - at);
    if (apart(previous, token)) {
      words.push_back(kApart);
      given.push_back(kApart);
    }
    if (previous == "1" && en::multiplies(lowerFirst(token))) {
      words.back() = given.back() = "a";  // "1 million" as "a million" is said: one number alone
    }
    size_t first = words.size();
    addWord(token, previous, words);
    previous = token;
    given.insert(given.end(), words.begin() + static_cast<ptrdiff_t>(first), words.end());
    if (words.size() == first + 1 && capitalised(token)) {
      lowered.emplace_back(token);
      lowered.back()[0] = static_cast<char>(token[0] - 'A' + 'a');
      words.back() = lowered.back();
    }
  }
  return Render(*this, words, given).run();
}

}  // namespace

std::unique_ptr<TranscriptFormatter> newEnglishFormatter() { return std::make_unique<English>(); }

}  // namespace velmora
