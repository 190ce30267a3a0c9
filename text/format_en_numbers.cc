/*
 * Turns runs of lower-case spoken English words into numbers, reporting with each value how many
 * words it took. One table of number words, reached through entryOf, tells the readers what a word
 * is worth and how it may combine. readCardinal feeds words one by one to a Sum until one doesn't
 * fit, and readPairYear, readNumber and readHundreds build on it for years, decimals and clipped
 * hundreds. A reader that finds nothing returns an empty optional, so callers can try several at
 * the same position. The rest classify single words, or read minutes, digit runs and numbers
 * already written in digits.
 */
#include "text/format_en_numbers.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace velmora::en {
namespace {

// The kind, not the value, decides which word may follow which. kDecade ("eighties") has no place
// in a cardinal and counts only as the second half of a year.
enum class Kind { kUnit, kTeen, kTens, kHundred, kScale, kDecade };

// An ordinal shares the kind and value of its cardinal, so "twenty first" adds up just as "twenty
// one" does and only the flag differs.
struct Entry {
  std::string_view word;
  Kind kind;
  int64_t value;
  bool ordinal;
};

constexpr std::array kEntries = std::to_array<Entry>({
    {"zero", Kind::kUnit, 0, false},
    {"one", Kind::kUnit, 1, false},
    {"two", Kind::kUnit, 2, false},
    {"three", Kind::kUnit, 3, false},
    {"four", Kind::kUnit, 4, false},
    {"five", Kind::kUnit, 5, false},
    {"six", Kind::kUnit, 6, false},
    {"seven", Kind::kUnit, 7, false},
    {"eight", Kind::kUnit, 8, false},
    {"nine", Kind::kUnit, 9, false},
    {"ten", Kind::kTeen, 10, false},
    {"eleven", Kind::kTeen, 11, false},
    {"twelve", Kind::kTeen, 12, false},
    {"thirteen", Kind::kTeen, 13, false},
    {"fourteen", Kind::kTeen, 14, false},
    {"fifteen", Kind::kTeen, 15, false},
    {"sixteen", Kind::kTeen, 16, false},
    {"seventeen", Kind::kTeen, 17, false},
    {"eighteen", Kind::kTeen, 18, false},
    {"nineteen", Kind::kTeen, 19, false},
    {"twenty", Kind::kTens, 20, false},
    {"thirty", Kind::kTens, 30, false},
    {"forty", Kind::kTens, 40, false},
    {"fifty", Kind::kTens, 50, false},
    {"sixty", Kind::kTens, 60, false},
    {"seventy", Kind::kTens, 70, false},
    {"eighty", Kind::kTens, 80, false},
    {"ninety", Kind::kTens, 90, false},
    {"hundred", Kind::kHundred, 100, false},
    {"thousand", Kind::kScale, 1000, false},
    {"million", Kind::kScale, 1000000, false},
    {"billion", Kind::kScale, 1000000000, false},
    {"first", Kind::kUnit, 1, true},
    {"second", Kind::kUnit, 2, true},
    {"third", Kind::kUnit, 3, true},
    {"fourth", Kind::kUnit, 4, true},
    {"fifth", Kind::kUnit, 5, true},
    {"sixth", Kind::kUnit, 6, true},
    {"seventh", Kind::kUnit, 7, true},
    {"eighth", Kind::kUnit, 8, true},
    {"ninth", Kind::kUnit, 9, true},
    {"tenth", Kind::kTeen, 10, true},
    {"eleventh", Kind::kTeen, 11, true},
    {"twelfth", Kind::kTeen, 12, true},
    {"thirteenth", Kind::kTeen, 13, true},
    {"fourteenth", Kind::kTeen, 14, true},
    {"fifteenth", Kind::kTeen, 15, true},
    {"sixteenth", Kind::kTeen, 16, true},
    {"seventeenth", Kind::kTeen, 17, true},
    {"eighteenth", Kind::kTeen, 18, true},
    {"nineteenth", Kind::kTeen, 19, true},
    {"twentieth", Kind::kTens, 20, true},
    {"thirtieth", Kind::kTens, 30, true},
    {"fortieth", Kind::kTens, 40, true},
    {"fiftieth", Kind::kTens, 50, true},
    {"sixtieth", Kind::kTens, 60, true},
    {"seventieth", Kind::kTens, 70, true},
    {"eightieth", Kind::kTens, 80, true},
    {"ninetieth", Kind::kTens, 90, true},
    {"hundredth", Kind::kHundred, 100, true},
    {"thousandth", Kind::kScale, 1000, true},
    {"millionth", Kind::kScale, 1000000, true},
    {"billionth", Kind::kScale, 1000000000, true},
    {"twenties", Kind::kDecade, 20, false},
    {"thirties", Kind::kDecade, 30, false},
    {"forties", Kind::kDecade, 40, false},
    {"fifties", Kind::kDecade, 50, false},
    {"sixties", Kind::kDecade, 60, false},
    {"seventies", Kind::kDecade, 70, false},
    {"eighties", Kind::kDecade, 80, false},
    {"nineties", Kind::kDecade, 90, false},
});

// Gives null past the end, so callers can look ahead without checking bounds first. The map is
// built on the first call and never freed; its keys and pointers refer to kEntries, which lives as
// long as the program.
const Entry* entryOf(const Words& words, size_t at) {
  static const auto* const byWord = [] {
    auto* map = new std::unordered_map<std::string_view, const Entry*>;
    for (const Entry& e : kEntries) (*map)[e.word] = &e;
    return map;
  }();
  if (at >= words.size()) return nullptr;
  auto found = byWord->find(words[at]);
  return found == byWord->end() ? nullptr : found->second;
}

bool is(const Entry* e, Kind kind) { return e && e->kind == kind; }

// What may follow what in a cardinal, by the kind of the word before.
enum class Last { kNone, kUnit, kTeen, kTens, kHundred, kScale, kAnd };

// Refusing a word ends the number there: "twenty five" goes on to 25, but "five twenty" stops at
// 5.
bool mayFollow(Last last, const Entry& e, int64_t group, bool groupHasHundred) {
  switch (e.kind) {
    case Kind::kUnit:
      // Zero can only open a number; "twenty zero" is 20 with "zero" left over.
      if (e.value == 0) return last == Last::kNone;
      return last == Last::kNone || last == Last::kTens || last == Last::kHundred ||
             last == Last::kScale || last == Last::kAnd;
    case Kind::kTeen:
    case Kind::kTens:
      return last == Last::kNone || last == Last::kHundred || last == Last::kScale ||
             last == Last::kAnd;
    case Kind::kHundred:
      // Anything from 1 to 99 may be multiplied, so "nineteen hundred" is 1900; a group that
      // already has its hundred can't take another.
      return (last == Last::kUnit || last == Last::kTeen || last == Last::kTens) && group > 0 &&
             group < 100 && !groupHasHundred;
    default:
      return false;
  }
}

// A cardinal's running sum: the finished groups and the one below a thousand being said.
struct Sum {
  // The maximum lets the first scale be of any size. A group can reach 9999 ("ninety nine hundred
  // ninety nine"), and with falling scales up to a billion the total stays far below the int64_t
  // limit.
  int64_t total = 0, group = 0, lastScale = INT64_MAX;
  bool groupHasHundred = false;
  Last last = Last::kNone;

  // On false the sum is left untouched, so the caller can stop and still use what was read before.
  bool take(const Entry& e) {
    if (e.kind == Kind::kScale) return takeScale(e.value);
    if (!mayFollow(last, e, group, groupHasHundred)) return false;
    if (e.kind == Kind::kHundred) {
      group *= 100;
      groupHasHundred = true;
      last = Last::kHundred;
    } else {
      group += e.value;
      last = e.kind == Kind::kUnit   ? Last::kUnit
             : e.kind == Kind::kTeen ? Last::kTeen
                                     : Last::kTens;
    }
    return true;
  }

  // Scales must fall: "two million three thousand" is 2003000, while in "two thousand three
  // million" the last word is refused and 2003 stands. A scale also needs a group to multiply, so
  // a bare "thousand" or "zero thousand" is refused.
  bool takeScale(int64_t scale) {
    if (group == 0 || scale >= lastScale || last == Last::kAnd || last == Last::kNone) return false;
    total += group * scale;
    group = 0;
    groupHasHundred = false;
    lastScale = scale;
    last = Last::kScale;
    return true;
  }
};

// An "and" belongs to the number in "two hundred and five" but separates two in "five and six".
// The word after it is checked here to be one that mayFollow accepts after kAnd, so a number never
// ends on its "and".
bool joinsAnd(const Sum& sum, const Words& words, size_t at) {
  if (sum.last != Last::kHundred && sum.last != Last::kScale) return false;
  const Entry* next = entryOf(words, at + 1);
  return next &&
         (next->kind == Kind::kUnit || next->kind == Kind::kTeen || next->kind == Kind::kTens) &&
         next->value > 0;
}

// The digits after "point": "five", "oh seven five".
std::string readFraction(const Words& words, size_t& at) {
  // Kept as text because leading zeros matter: "oh seven five" is "075", not 75. On return, at is
  // on the first word that is not a digit.
  std::string digits;
  while (at < words.size()) {
    int d = words[at] == "oh" ? 0 : digitOf(words[at]);
    if (d < 0) break;
    digits += static_cast<char>('0' + d);
    ++at;
  }
  return digits;
}

}  // namespace

// -1 for anything but "zero" to "nine", ordinals included. "oh" is -1 too, so callers that accept
// it as a zero test for it themselves.
int digitOf(std::string_view word) {
  const Entry* e = entryOf(Words{word}, 0);
  return is(e, Kind::kUnit) && !e->ordinal ? static_cast<int>(e->value) : -1;
}

// Ordinals and decades count as well; "oh", "point" and "a" don't.
bool numberWord(std::string_view word) { return entryOf(Words{word}, 0) != nullptr; }

bool multiplies(std::string_view word) {
  const Entry* e = entryOf(Words{word}, 0);
  return (is(e, Kind::kHundred) || is(e, Kind::kScale)) && !e->ordinal;
}

// A bare "hundred" or "thousand" starts nothing, as it has no multiplier; a bare ordinal such as
// "third" does.
bool startsNumber(const Words& words, size_t at) {
  if (at < words.size() && words[at] == "a") {  // "a hundred", "a million"
    const Entry* next = entryOf(words, at + 1);
    return is(next, Kind::kHundred) || is(next, Kind::kScale);
  }
  const Entry* e = entryOf(words, at);
  return e && (is(e, Kind::kUnit) || is(e, Kind::kTeen) || is(e, Kind::kTens));
}

// Reads the longest run that fits. "two thousand three hundred and five" makes a group of 2, moves
// 2000 to the total, then builds 3, 300 and 305, giving 2305 in six words.
std::optional<Spoken> readCardinal(const Words& words, size_t at) {
  Sum sum;
  size_t i = at;
  bool ordinal = false;
  const Entry* first = entryOf(words, at);
  if (startsNumber(words, at) && words[at] == "a") {
    // "a" stands for a spoken "one", so that the next word has something to multiply; it counts in
    // the length.
    sum.group = 1;
    sum.last = Last::kUnit;
    ++i;
  } else if (first && first->ordinal && first->value >= 100) {  // "the hundredth time"
    // Sum would refuse this word for want of a multiplier, so it is answered on its own.
    Spoken spoken;
    spoken.value = first->value;
    spoken.length = 1;
    spoken.ordinal = true;
    return spoken;
  }
  // An ordinal closes the number: "twenty first three" is 21st, with "three" left for the next
  // read.
  for (; i < words.size() && !ordinal; ++i) {
    if (words[i] == "and" && joinsAnd(sum, words, i)) {
      sum.last = Last::kAnd;
      continue;
    }
    const Entry* e = entryOf(words, i);
    if (!e || e->kind == Kind::kDecade || !sum.take(*e)) break;
    ordinal = e->ordinal;
  }
  if (i == at || sum.last == Last::kNone) return std::nullopt;
  Spoken spoken;
  spoken.value = sum.total + sum.group;
  spoken.length = i - at;
  spoken.ordinal = ordinal;
  return spoken;
}

// Reads a year said in two halves: "nineteen eighty four" is 19 * 100 + 84 = 1984. The first half
// must be worth 11 to 20.
std::optional<Spoken> readPairYear(const Words& words, size_t at) {
  const Entry* century = entryOf(words, at);
  if (!century || century->ordinal || !(is(century, Kind::kTeen) || century->value == 20) ||
      century->value < 11) {
    return std::nullopt;
  }
  Spoken spoken;
  const Entry* next = entryOf(words, at + 1);
  if (at + 1 < words.size() && words[at + 1] == "oh") {
    // "nineteen oh five" is 1905. The digit must be 1 to 9, so "nineteen oh zero" is no year.
    int d = at + 2 < words.size() ? digitOf(words[at + 2]) : -1;
    if (d <= 0) return std::nullopt;
    spoken.value = century->value * 100 + d;
    spoken.length = 3;
  } else if (is(next, Kind::kDecade)) {
    // "nineteen eighties" is 1980 with decade set, and pairYear then stays false.
    spoken.value = century->value * 100 + next->value;
    spoken.length = 2;
    spoken.decade = true;
  } else if (next && !next->ordinal && (is(next, Kind::kTeen) || is(next, Kind::kTens))) {
    // Only a teen or a tens word opens the second half; otherwise "twenty five" would become 2005.
    // readCardinal also takes in any multiplier, so "nineteen twenty hundred" has a rest of 2000
    // and is rejected.
    std::optional<Spoken> rest = readCardinal(words, at + 1);
    if (!rest || rest->value >= 100 || rest->ordinal) return std::nullopt;
    spoken.value = century->value * 100 + rest->value;
    spoken.length = 1 + rest->length;
  } else {
    return std::nullopt;
  }
  const Entry* after = entryOf(words, at + spoken.length);
  if ((is(after, Kind::kHundred) || is(after, Kind::kScale)) && !after->ordinal) {
    return std::nullopt;  // "nineteen eighty thousand" is a count
  }
  spoken.pairYear = !spoken.decade;
  return spoken;
}

// Tries both readings and keeps the longer: for "nineteen eighty four" the cardinal stops at 19
// after one word, while the year takes three.
std::optional<Spoken> readNumber(const Words& words, size_t at) {
  std::optional<Spoken> cardinal = readCardinal(words, at);
  std::optional<Spoken> pair = readPairYear(words, at);
  if (pair && (!cardinal || pair->length > cardinal->length)) return pair;
  if (!cardinal || cardinal->ordinal) return cardinal;
  size_t i = at + cardinal->length;
  // The value stays whole, and fraction and scale are stored beside it: "two point five million"
  // gives value 2, fraction "5", scale 1000000 and length 4. Callers must combine the three.
  if (i < words.size() && words[i] == "point") {
    size_t end = i + 1;
    std::string fraction = readFraction(words, end);
    // With no digit after it, "point" is an ordinary word and is left out of the length.
    if (!fraction.empty()) {
      cardinal->fraction = fraction;
      cardinal->length = end - at;
      const Entry* scale = entryOf(words, end);
      if (is(scale, Kind::kScale) && !scale->ordinal) {
        cardinal->scale = scale->value;
        ++cardinal->length;
      }
    }
  }
  return cardinal;
}

// Reads hundreds said without the word: "five twenty five" is 525 and "three oh five" is 305.
std::optional<Spoken> readHundreds(const Words& words, size_t at) {
  int hundreds = at < words.size() ? digitOf(words[at]) : -1;
  if (hundreds < 1) return std::nullopt;
  std::optional<Spoken> rest;
  if (at + 1 < words.size() && words[at + 1] == "oh") {
    int d = at + 2 < words.size() ? digitOf(words[at + 2]) : -1;
    if (d > 0) {
      rest.emplace();
      rest->value = d;
      rest->length = 2;
    }
  } else {
    rest = readCardinal(words, at + 1);
    // The rest must fill both places, so "five two" is not 502 or 52 here.
    if (rest && (rest->ordinal || rest->value < 10 || rest->value > 99)) rest.reset();
  }
  if (!rest) return std::nullopt;
  const Entry* next = entryOf(words, at + 1 + rest->length);
  // A further number word means a longer run, as in "five twenty five six", and not one value in
  // the hundreds.
  if (next && !next->ordinal) return std::nullopt;
  rest->value += hundreds * 100;
  ++rest->length;
  return rest;
}

bool ovenWord(std::string_view word) {
  static constexpr std::string_view kOven[] = {"oven",  "bake",    "baking",   "roast",
                                               "broil", "preheat", "preheated"};
  return std::find(std::begin(kOven), std::end(kOven), word) != std::end(kOven);
}

// "five pm" and "five o'clock" tell a time rather than count something, so such words are taken
// out of kUnits.
bool countUnit(std::string_view word) {
  static constexpr std::string_view kNoCount[] = {"am", "pm", "a.m.", "p.m.", "o'clock", "x"};
  return std::find(std::begin(kUnits), std::end(kUnits), word) != std::end(kUnits) &&
         std::find(std::begin(kNoCount), std::end(kNoCount), word) == std::end(kNoCount);
}

bool beSomewhereWord(std::string_view word) {
  static constexpr std::string_view kBeSomewhere[] = {"leave", "back", "home",   "there", "here",
                                                      "ready", "done", "arrive", "be"};
  return std::find(std::begin(kBeSomewhere), std::end(kBeSomewhere), word) !=
         std::end(kBeSomewhere);
}

// "stand" is listed by itself, so "stand up" said as two words matches at the first.
bool eventWord(std::string_view word) {
  static constexpr std::string_view kEvents[] = {
      "meeting",   "appointment", "reservation",  "train", "flight",  "alarm",    "lunch", "dinner",
      "breakfast", "interview",   "call",         "party", "standup", "stand-up", "stand", "review",
      "session",   "practice",    "presentation", "sync",  "demo",    "workout"};
  return std::find(std::begin(kEvents), std::end(kEvents), word) != std::end(kEvents);
}

// Words are compared whole, so each form needs its own entry: "moved" matches, "moving" doesn't.
bool movesATime(std::string_view word) {
  static constexpr std::string_view kMoves[] = {
      "move",     "moved", "push",       "pushed",      "change",    "changed",
      "postpone", "delay", "reschedule", "rescheduled", "postponed", "delayed"};
  return std::find(std::begin(kMoves), std::end(kMoves), word) != std::end(kMoves);
}

// Reads the minutes said after an hour, 1 to 59: "oh five" is 5, "forty five" is 45. A lone "five"
// gives nothing. length is set only on success.
std::optional<int> readMinutes(const Words& words, size_t at, size_t& length) {
  if (at >= words.size()) return std::nullopt;
  if (words[at] == "oh") {
    int d = at + 1 < words.size() ? digitOf(words[at + 1]) : -1;
    if (d <= 0) return std::nullopt;
    length = 2;
    return d;
  }
  const Entry* e = entryOf(words, at);
  if (!e || e->ordinal || !(is(e, Kind::kTeen) || is(e, Kind::kTens)) || e->value > 50) {
    return std::nullopt;
  }
  length = 1;
  int minutes = static_cast<int>(e->value);
  // Only a tens word takes a digit after it, so "fifteen five" is 15 and leaves "five" unread.
  int d = is(e, Kind::kTens) && at + 1 < words.size() ? digitOf(words[at + 1]) : -1;
  if (d > 0) {
    minutes += d;
    length = 2;
  }
  return minutes;
}

// "oh" counts only once a digit has opened the run: "five oh five" is 3 words, "oh five" is 0.
size_t digitRun(const Words& words, size_t at) {
  if (at >= words.size() || digitOf(words[at]) < 0) return 0;
  size_t n = 1;
  while (at + n < words.size() && (digitOf(words[at + n]) >= 0 || words[at + n] == "oh")) ++n;
  return n;
}

std::string_view ordinalSuffix(int64_t n) {
  // A tens digit of 1 overrides the last digit: 11, 12 and 112 take "th", while 21 takes "st".
  int64_t last = n % 100 / 10 == 1 ? 0 : n % 10;
  return last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
}

std::optional<Spoken> readDigits(const Words& words, size_t at) {
  if (at >= words.size()) return std::nullopt;
  std::string_view word = words[at];
  // When every character is a digit the search finds nothing, and min turns that into the full
  // length. An empty word gives 0 and is turned away before word[0] is read.
  size_t digits = std::min(word.find_first_not_of("0123456789"), word.size());
  if (digits == 0 || digits > 9 || word[0] == '0') return std::nullopt;  // "012" is digits said
  std::string_view suffix = word.substr(digits);
  Spoken s;
  // At most nine digits get here, so stoll can't overflow.
  s.value = std::stoll(std::string(word.substr(0, digits)));
  s.length = 1;
  if (suffix.empty()) return s;
  // The suffix must agree with the number: "21st" is read, but "21th" and "5pm" are not.
  if (suffix != ordinalSuffix(s.value)) return std::nullopt;
  s.ordinal = true;
  return s;
}

}  // namespace velmora::en
