// Times and dates as a person writes them: "7:30 PM", "a quarter past seven", "June 3rd,
// 1990", "the 1st of every month"; ranges and scores: "from 9 to 5", "we won 3 to 1".
#include "text/format_en_render.h"

namespace velmora::en {
namespace {

// Four digits said one by one that make a year: "one nine nine oh".
std::optional<Spoken> digitYear(const Words& words, size_t at) {
  if (saidDigits(words, at) != 4 || digitOf(words[at]) < 1) return std::nullopt;
  Spoken year;
  year.length = 4;
  for (size_t i = at; i < at + 4; ++i) {
    year.value = year.value * 10 + std::max(0, digitOf(words[i]));  // "oh" is a zero
  }
  return year;
}

}  // namespace

// A time read off a clock's face, kept in words as "a quarter past seven" is: "twenty past
// six", "at ten to six" ("we won ten to six" is a score); not beside another number ("three 25
// past nine", "$3,130 nine past twelve"), which its words would join when written again.
size_t Render::clockFace(size_t at) {
  static constexpr std::string_view kBeforeTo[] = {"at",     "by",     "until", "till", "about",
                                                   "around", "before", "after", "it's"};
  auto numberAt = [&](size_t i) {  // as read now or when written again
    return word(i) == kApart || numberLike(word(i)) || startsNumber(w_, i);
  };
  if (afterANumber()) return 0;
  bool cue = in(kBeforeTo, word(at - 1)) || (word(at - 1) == "is" && word(at - 2) == "it");
  size_t joint = at + 1;
  if (word(at) == "half" || word(at) == "quarter") {  // "half past ten", "a quarter to eleven"
    cue = cue || word(at) == "quarter";
  } else {
    std::optional<Spoken> minutes = readCardinal(w_, at);
    if (!minutes || minutes->ordinal || minutes->value < 1 || minutes->value > 30) return 0;
    joint = at + minutes->length;
  }
  if (word(joint) != "past" && !(word(joint) == "to" && cue)) return 0;
  std::optional<Spoken> hour = readCardinal(w_, joint + 1);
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

// Whether the text written so far ends in a number: "three", "$3,130", "9:10" (not "9:10 AM").
bool Render::afterANumber() const {
  if (out_.empty()) return false;
  return numberLike(lowered(out_.back().substr(out_.back().rfind(' ') + 1)));
}

bool Render::allTheTime(size_t at) const {
  return word(at) == "twenty" && word(at + 1) == "four" && word(at + 2) == "seven";
}

// "twenty four seven", "a fifty fifty chance", "songs from the eighties", "double a batteries":
// "24/7", "50-50", "80s", "AA".
size_t Render::special(size_t at) {
  static constexpr std::string_view kDecades[] = {"twenties", "thirties",  "forties",  "fifties",
                                                  "sixties",  "seventies", "eighties", "nineties"};
  if (allTheTime(at)) {
    out_.push_back("24/7");
    return 3;
  }
  if (word(at) == "fifty" && word(at + 1) == "fifty" && !startsNumber(w_, at + 2)) {
    putNumber("50-50", at + 2);  // a number, as it reads when written again
    return 2;
  }
  // A battery's size: "double a batteries", "size triple a".
  bool battery = word(at + 2).starts_with("batter") || word(at - 1) == "size";
  if ((word(at) == "double" || word(at) == "triple") && word(at + 1) == "a" && battery) {
    out_.push_back(word(at) == "double" ? "AA" : "AAA");
    return 2;
  }
  const auto* decade = std::find(std::begin(kDecades), std::end(kDecades), word(at));
  if (word(at - 1) == "the" && decade != std::end(kDecades)) {
    out_.push_back(std::to_string(20 + 10 * (decade - std::begin(kDecades))) + "s");
    return 1;
  }
  return 0;
}

// "six o'clock", "six thirty", "seven oh five am", "seven pm", "seven p m" (the letters).
size_t Render::time(size_t at) {
  std::optional<Spoken> hour = readCardinal(w_, at);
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
  std::optional<int> minutes = readMinutes(w_, end, length);
  if (minutes) end += length;
  std::string_view suffix = word(end);
  bool letters = (suffix == "a" || suffix == "p") && word(end + 1) == "m";
  bool am = suffix == "am" || suffix == "a.m." || (letters && suffix == "a");
  bool pm = suffix == "pm" || suffix == "p.m." || (letters && suffix == "p");
  if (!minutes && !am && !pm) return 0;
  std::string_view next = word(end) == kApart ? word(end + 1) : word(end);
  if (minutes && !am && !pm &&
      (digitOf(next) >= 0 || next == "oh" || writtenNumber(next) || in(kUnits, next) ||
       streetLength(end))) {
    return 0;  // digits said one by one, a count or a house: "nine oh two one oh", "six thirty
               // minutes", "twelve fifty main street"
  }
  if (minutes) text += (*minutes < 10 ? ":0" : ":") + std::to_string(*minutes);
  if (am || pm) text += am ? " AM" : " PM";
  end += am || pm ? (letters ? 2 : 1) : 0;
  putNumber(text, end);
  return end - at;
}

// Ordinals from 10 up in digits ("21st"), smaller ones in words but in dates ("the 3rd of May").
size_t Render::ordinal(const Spoken& s, size_t at) {
  size_t end = at + s.length;
  bool date = (word(end) == "of" && names_.monthAt(w_, end + 1)) || dayOfTheMonth(at, end) ||
              firstDayBefore(end);
  if (s.value < 10 && !date) return 0;
  putNumber(written_.ordinal(s.value), end);
  return s.length;
}

// Whether a range of days whose month follows its last day goes on at end: "the third to the
// fifth of May", "between the second and the 4th of June".
bool Render::firstDayBefore(size_t end) const {
  static constexpr std::string_view kJoints[] = {"to", "and", "through", "till", "until", "or"};
  if (!in(kJoints, word(end)) || word(end + 1) != "the") return false;
  std::optional<Spoken> last = readCardinal(w_, end + 2);
  if (!last) last = readDigits(w_, end + 2);
  if (!last || !last->ordinal) return false;
  size_t after = end + 2 + last->length;
  return word(after) == "of" && names_.monthAt(w_, after + 1);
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

// Whether a range's or a game's score's first number may start at at: after "from", or after
// the words of a score ("we won ten to six", "the score was three to one", "they beat us four to
// two").
bool Render::startsRange(size_t at) const {
  static constexpr std::string_view kScores[] = {
      "score", "won",     "lost",    "beat",   "lead",     "leads", "led",
      "tied",  "leading", "winning", "losing", "trailing", "ended", "finished"};
  static constexpr std::string_view kBetween[] = {"was", "is", "us", "them", "him", "her", "it"};
  std::string_view before = word(at - 1);
  return before == "from" || in(kScores, before) ||
         (at >= 2 && in(kBetween, before) && in(kScores, word(at - 2)));
}

// A number at either end of a range or a score: "from nine to five", "from one to ten", "from
// 2:30 to four", "from nine to noon", "we won ten to six", "between nine and eleven".
bool Render::range(size_t at, size_t end) const {
  auto joint = [this](size_t first) { return word(first - 1) == "between" ? "and" : "to"; };
  if ((startsRange(at) || word(at - 1) == "between") && word(end) == joint(at)) {
    std::optional<Spoken> last = readNumber(w_, end + 1);
    bool digits = last && !last->ordinal && !last->decade && !allTheTime(end + 1);
    bool midday = word(end + 1) == "noon" || word(end + 1) == "midnight";  // "from nine to noon"
    return digits || midday || writtenNumber(word(end + 1));               // not "1980s", "24/7"
  }
  if ((word(at - 1) != "to" && word(at - 1) != "and") || at < 3) return false;
  size_t to = at - 1, first = at - 2;
  auto starts = [&](size_t i) { return word(i - 1) == "between" || startsRange(i); };
  while (first > 1 && !starts(first)) --first;
  if (!starts(first) || word(to) != joint(first)) return false;
  // The number before the joint whole, not an amount: written by us just now, or given in digits.
  bool ours = numberStart_ == first && numberEnd_ == to;
  std::string_view number = ours ? numberWritten_ : first + 1 == to ? word(first) : "";
  return !number.empty() && number[0] >= '0' && number[0] <= '9' && writtenNumber(number);
}

bool Render::yearContext(size_t at) const { return at > 0 && in(kYearCues, w_[at - 1]); }

// A year after a month or its day: said ("nineteen ninety"), written ("1990") or said digit by
// digit, and not an amount ("May 10th, twenty twenty dollars").
std::optional<Spoken> Render::yearAt(size_t at) const {
  std::optional<Spoken> year = readNumber(w_, at);
  if (!year || !yearLike(*year)) year = readDigits(w_, at);
  if (!year || !yearLike(*year)) year = digitYear(w_, at);
  if (!year || !yearLike(*year) || currencyOf(word(at + year->length))) return std::nullopt;
  return year;
}

// A month with its day and year: "june third" -> "June 3rd", "January 5th, 2026", "May 2026";
// the day and year may come in digits ("july 4th 1990").
size_t Render::date(size_t at) {
  std::optional<std::string> month = names_.monthAt(w_, at);
  if (!month) return 0;
  out_.push_back(*month);
  size_t end = at + 1;
  const Written& written = written_;
  if (std::optional<Spoken> year = yearAt(end)) {
    putNumber(written.plain(year->value), end + year->length);
    return 1 + year->length;
  }
  std::optional<Spoken> day = readCardinal(w_, end);
  if (!day) day = readDigits(w_, end);
  if (!day || day->value < 1 || day->value > 31) return 1;
  end += day->length;
  std::string text = written.ordinal(day->value);
  size_t from = end + (word(end) == kApart);  // "July 25 one nine nine oh": a day in digits
  if (std::optional<Spoken> year = yearAt(from)) {
    out_.push_back(text + ",");
    text = written.plain(year->value);
    end = from + year->length;
  }
  putNumber(text, end);
  return end - at;
}

}  // namespace velmora::en
