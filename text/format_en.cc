// English transcripts as a person writes them. Which words are a number, money, a street or a
// name is decided here, which are a time or a date in format_en_times.cc, an address in
// format_en_addresses.cc; ICU writes the numbers in the locale's way.
#include "text/format_en.h"

#include <deque>
#include <memory>

#include "text/format_en_render.h"

namespace velmora::en {

bool writtenNumber(std::string_view word) {
  size_t digit = word.find_first_not_of("$€£");
  if (digit == std::string_view::npos || digit > 3 || word[digit] < '0' || word[digit] > '9') {
    return false;
  }
  std::string_view rest = word.substr(digit);
  if (rest.back() == '%') rest.remove_suffix(1);
  return rest.find_first_not_of("0123456789,.-:") == std::string_view::npos;
}

bool capitalised(std::string_view word) {
  return !word.empty() && word[0] >= 'A' && word[0] <= 'Z' &&
         std::none_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

void capitalise(std::string& word) {
  if (!word.empty() &&
      std::none_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  }
}

std::string Render::run() {
  for (size_t at = 0; at < w_.size();) {
    if (w_[at] == kApart) {
      ++at;
      continue;
    }
    size_t lastEnd = numberEnd_, tokens = out_.size(), taken = special(at);
    if (!taken) taken = address(at);
    if (!taken) taken = corner(at);
    if (!taken) taken = street(at);
    if (!taken) taken = clockFace(at);
    if (!taken) taken = pressure(at);
    if (!taken) taken = lettered(at);
    if (!taken) taken = hundreds(at);
    if (!taken) taken = time(at);
    if (!taken) taken = digits(at);
    if (!taken) taken = number(at);
    if (!taken) taken = date(at);
    if (!taken) taken = road(at);
    if (!taken) taken = name(at);
    if (!taken) taken = writtenMoney(at);
    if (!taken) taken = aDollarAnd(at);
    if (!taken) {
      out_.emplace_back(labelBeforeNumber(at) ? w_[at] : given_[at]);
      taken = 1;
    }
    // A number's start, where it is the one token written ("May 2029" is two).
    if (numberEnd_ != lastEnd) numberStart_ = out_.size() == tokens + 1 ? at : SIZE_MAX;
    at += taken;
  }
  if (!out_.empty() && !writtenAddress(out_[0])) capitalise(out_[0]);
  std::string text;
  for (const std::string& token : out_) text += (text.empty() ? "" : " ") + token;
  return text;
}

// "flight two thirty seven", "my room number is four twelve", "three fifty degrees", "one
// twenty over five", "two fifty dollars", "one twenty three main street": hundreds said as a
// digit and the rest where no time is meant.
size_t Render::hundreds(size_t at) {
  std::optional<Spoken> s = readHundreds(w_, at);
  if (!s) return 0;
  size_t end = at + s->length;
  std::string_view next = word(end);
  bool clock = next == "am" || next == "pm" || next == "a" || next == "p" || next == "o'clock";
  const char16_t* currency = currencyOf(next);  // "two fifty dollars"
  bool oven = nearOven(at, [this](size_t i) { return w_[i]; }) && !clock;
  // "my flight number is united eight forty two": a word between the label and its number, not
  // one before a time ("the flight is at six twenty").
  static constexpr std::string_view kBeforeATime[] = {"at",    "around", "about", "by",
                                                      "until", "before", "after", "from"};
  bool labelled =
      afterLabel(at) || labelIs(at) || (labelIs(at - 1) && !in(kBeforeATime, word(at - 1)));
  // No clock has "one sixty two" (but "one sixty inch tv" is a count); what is weighed is no
  // time either ("i weigh one fifty").
  bool noClock = s->value % 100 >= 60 && !in(kUnits, next);
  bool weight = false;
  for (size_t i = at >= 4 ? at - 4 : 0; i < at; ++i) weight = weight || w_[i].starts_with("weigh");
  bool notATime = labelled || next == "degrees" || oven || streetLength(end) || operand(at, end) ||
                  currency || noClock || weight;
  if (!notATime) return 0;
  if (currency) {
    putNumber(written_.money(std::to_string(s->value), currency, false), ++end);
  } else {
    putNumber(written_.plain(s->value), end);
  }
  return end - at;
}

namespace {

// A letter said alone ("b", "b."), in upper case; "" for any other word and for "i". heard: also
// a word an engine writes for a letter's sound ("be", "see").
std::string spokenLetter(std::string_view word, bool heard = false) {
  static constexpr std::string_view kHeard[][2] = {{"be", "B"},  {"bee", "B"}, {"see", "C"},
                                                   {"sea", "C"}, {"dee", "D"}, {"tee", "T"}};
  for (auto [said, letter] : kHeard) {
    if (heard && word == said) return std::string(letter);
  }
  if (word.size() == 2 && word[1] == '.') word.remove_suffix(1);
  bool letter = word.size() == 1 && word[0] >= 'a' && word[0] <= 'z' && word[0] != 'i';
  return letter ? std::string(1, static_cast<char>(word[0] - 'a' + 'A')) : std::string();
}

// What a letter may number: "seat twenty two a", "gate b twelve".
constexpr std::string_view kLettered[] = {"seat",     "gate",      "terminal",  "row",
                                          "platform", "section",   "concourse", "level",
                                          "room",     "apartment", "suite",     "unit"};

// A whole number under 1,000 said at words[at].
std::optional<Spoken> readWhole(const Words& words, size_t at) {
  std::optional<Spoken> n = readNumber(words, at);
  bool whole = n && !n->ordinal && !n->decade && !n->pairYear && n->fraction.empty() &&
               n->scale == 1 && n->value < 1000;
  return whole ? n : std::nullopt;
}

}  // namespace

// Whether words[at] follows what a letter may number: "seat", "my seat is", "the gate changed to",
// "my apartment number is".
bool Render::afterLetteredLabel(size_t at) const {
  bool moved = word(at - 1) == "to" && (in(kLettered, word(at - 2)) || in(kLettered, word(at - 3)));
  // "my apartment number is three b".
  bool is = labelIs(at) && (in(kLettered, word(at - 2)) ||
                            (word(at - 2) == "number" && in(kLettered, word(at - 3))));
  return in(kLettered, word(at - 1)) || is || moved;
}

// A seat's or a gate's number with its letter: "seat twenty two a", "gate b twelve", "terminal
// c" are "22A", "B12", "C" ("a" only where no noun can follow it: "row five a few seats down").
size_t Render::lettered(size_t at) {
  static constexpr std::string_view kAfterA[] = {"", "and", "or", "please", "then"};
  static constexpr std::string_view kMoved[] = {"changed", "moved", "switched"};
  if (!afterLetteredLabel(at)) return 0;
  // A letter first, also as an engine may write its sound: "gate be twelve", "the gate changed to
  // be twelve" (not "the level to be twelve").
  bool heard = in(kLettered, word(at - 1)) || (word(at - 1) == "to" && in(kMoved, word(at - 2)));
  std::string first = spokenLetter(word(at), heard);
  if (std::optional<Spoken> n = first.empty() ? std::nullopt : readWhole(w_, at + 1)) {
    putNumber(first + written_.plain(n->value), at + 1 + n->length);
    return 1 + n->length;
  }
  std::optional<Spoken> n = readWhole(w_, at);
  size_t end = at + (n ? n->length : 0) + 1;
  std::string letter = spokenLetter(word(end - 1));
  if (letter.empty() || (letter == "A" && !in(kAfterA, word(end)))) return 0;
  if (n) {
    putNumber(written_.plain(n->value) + letter, end);
  } else {
    out_.push_back(letter);
  }
  return end - at;
}

// A blood pressure as it is written down: "one twenty over eighty", "a hundred and thirty over
// 85" are "120/80", "130/85" ("ten over two" stays a division).
size_t Render::pressure(size_t at) {
  bool cue = false;
  for (size_t i = at >= 5 ? at - 5 : 0; i < at; ++i) cue = cue || w_[i] == "pressure";
  auto reading = [this](size_t i) {
    std::optional<Spoken> n = readHundreds(w_, i);
    if (!n) n = readNumber(w_, i);
    if (!n) n = readDigits(w_, i);
    bool whole = n && !n->ordinal && !n->decade && n->fraction.empty() && n->scale == 1;
    return whole ? n : std::nullopt;
  };
  std::optional<Spoken> high = cue ? reading(at) : std::nullopt;
  if (!high || word(at + high->length) != "over") return 0;
  size_t low = at + high->length + 1;
  std::optional<Spoken> diastolic = reading(low);
  if (!diastolic || high->value < 60 || high->value > 300 || diastolic->value < 30 ||
      diastolic->value >= high->value) {
    return 0;
  }
  size_t end = low + diastolic->length;
  putNumber(std::to_string(high->value) + "/" + std::to_string(diastolic->value), end);
  return end - at;
}

// "my room number is four twelve".
bool Render::labelIs(size_t at) const {
  return (word(at - 1) == "is" || word(at - 1) == "was") && in(kLabels, word(at - 2));
}

// "channel five", "the volume up to eight", "set the channel to four".
bool Render::afterLabel(size_t at) const {
  // A label may be a name with capitals of its own: "HDMI two".
  if (word(at - 1) != "to") return in(kLabels, lowered(word(at - 1)));
  bool upOrDown = word(at - 2) == "up" || word(at - 2) == "down";
  return in(kLabels, lowered(word(at - 2 - upOrDown)));
}

// "episode" before its number, in lower case whatever the engine wrote ("Play Episode 5 of
// Season 2").
bool Render::labelBeforeNumber(size_t at) const {
  return in(kLabels, w_[at]) && (startsNumber(w_, at + 1) || writtenNumber(word(at + 1)));
}

// A road's name, its number after it: "Route 66", "Highway 101", "Interstate 95".
size_t Render::road(size_t at) {
  bool road = w_[at] == "route" || w_[at] == "highway" || w_[at] == "interstate";
  if (!road || !labelBeforeNumber(at)) return 0;
  out_.emplace_back(w_[at]);
  capitalise(out_.back());
  return 1;
}

// How many words from at name a street after a house's number, its kind last ("main street",
// "martin luther king boulevard"), or 0.
size_t Render::streetLength(size_t at) const {
  for (size_t n = 2; n <= 4; ++n) {
    std::string w = lowered(word(at + n - 2));  // w_ keeps a name's own capitals ("YouTube")
    bool letters = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) || c == '\'';
    });
    std::optional<Spoken> number = readCardinal(Words{w}, 0);
    std::string_view before = word(at - 1);
    // After "on", or a small one anywhere but after a number's words ("two point oh fifth").
    bool small = number && number->value < 10 && !numberLike(before) && before != "oh" &&
                 before != "point" && !in(kBeforeACount, before);
    bool ordinal = number && number->ordinal && n == 2 && (before == "on" || small);
    if (!letters || (numberWord(w) && !ordinal) || in(kNoStreet, w) || in(kUnits, w) ||
        in(kStreets, w)) {
      return 0;
    }
    std::string_view kind = word(at + n - 1);
    if (ordinal) return kind == "street" || kind == "avenue" ? 2 : 0;  // "at fifth avenue"
    if (in(kStreets, kind)) return n;
  }
  return 0;
}

// A word of a street's name, with a capital, in a name's own spelling if it has one ("YouTube").
void Render::putStreetWord(size_t at) {
  std::optional<Names::Found> name = names_.at(w_, at);
  out_.push_back(name && name->length == 1 ? name->written : std::string(given_[at]));
  capitalise(out_.back());
}

// A street's name after a house's number, said or written ("1250 market street"), or "on":
// "123 Main Street", "on Wall Street"; a street after its number: "on 23rd Street"; one named
// by a small ordinal anywhere but after a word that makes it a count ("take the third street").
size_t Render::street(size_t at) {
  std::string_view before = word(at - 1);
  bool house = numberEnd_ == at || (!before.empty() && before.find_first_not_of("0123456789") ==
                                                           std::string_view::npos);
  size_t n = house || before == "on" || before == "onto" ? streetLength(at) : 0;
  bool kind = word(at + 1) == "street" || word(at + 1) == "avenue";  // "at fifth avenue"
  if (!n && kind && readCardinal(w_, at) && streetLength(at) == 2) n = 2;
  std::string_view last = numberWritten_;
  bool ordinal = last.size() > 2 && last[0] >= '1' && last[0] <= '9' &&
                 (last.ends_with("st") || last.ends_with("nd") || last.ends_with("rd") ||
                  last.ends_with("th"));
  if (numberEnd_ == at && ordinal && (word(at) == "street" || word(at) == "avenue")) n = 1;
  for (size_t i = at; i < at + n; ++i) putStreetWord(i);
  return n;
}

// Where two streets meet: "the corner of fifth and main", "of main and second street".
size_t Render::corner(size_t at) {
  auto streetName = [this](size_t i) {
    std::string_view w = word(i);
    std::optional<Spoken> number = readCardinal(w_, i);
    bool letters = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c));
    });
    return letters && !in(kNoStreet, w) && !in(kStreets, w) &&
           (!number || (number->ordinal && number->length == 1));
  };
  if (word(at - 2) != "corner" || word(at - 1) != "of" || word(at + 1) != "and" ||
      !streetName(at) || !streetName(at + 2)) {
    return 0;
  }
  size_t n = 3 + in(kStreets, word(at + 3));
  putStreetWord(at);
  out_.emplace_back(given_[at + 1]);  // "and"
  for (size_t i = at + 2; i < at + n; ++i) putStreetWord(i);
  return n;
}

size_t saidDigits(const Words& words, size_t at) {
  size_t n = digitRun(words, at);
  std::optional<Spoken> last = n ? readCardinal(words, at + n - 1) : std::nullopt;
  return last && last->length > 1 ? n - 1 : n;
}

// Digits said one by one: "nine one one", "five five five one two three four".
size_t Render::digits(size_t at) {
  size_t n = saidDigits(w_, at);
  if (n < 3) return 0;
  std::string d;
  for (size_t i = at; i < at + n; ++i) d += static_cast<char>('0' + std::max(0, digitOf(w_[i])));
  if (const char16_t* code = currencyOf(word(at + n))) {  // "one five zero dollars": $150
    putNumber(written_.money(d, code, false), at + n + 1);
    return n + 1;
  }
  if (n == 7) d.insert(3, "-");
  if (n == 10) d = d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
  if (n == 11 && d[0] == '1') d = "1-" + d.substr(1, 3) + "-" + d.substr(4, 3) + "-" + d.substr(7);
  putNumber(d, at + n);
  return n;
}

size_t Render::number(size_t at) {
  std::optional<Spoken> s = readNumber(w_, at);
  if (!s) return 0;
  size_t end = at + s->length;
  const Written& written = written_;
  if (s->decade || (s->pairYear && !currencyOf(word(end)))) {
    putNumber(written.plain(s->value) + (s->decade ? "s" : ""), end);
  } else if (s->ordinal) {
    return ordinal(*s, at);
  } else if (size_t taken = money(*s, at)) {
    return taken;
  } else if (word(end) == "percent") {
    putNumber(written.percent(decimalOf(*s), fractionDigits(*s)), ++end);
  } else if (aScale(*s, at)) {
    out_.insert(out_.end(), {std::string(given_[at]), std::string(given_[at + 1])});
  } else if (s->scale > 1 || roundScale(*s)) {
    putNumber(written.grouped(scaledDecimal(*s), fractionDigits(*s)) + " " + scaleWord(*s), end);
  } else if (!s->fraction.empty() || s->value >= 10) {
    // A year, or what a label names ("room 1200", "my order number is 44729"), is not grouped.
    bool plain = (yearLike(*s) && yearContext(at)) ||
                 (s->fraction.empty() && (afterLabel(at) || labelIs(at)));
    putNumber(plain ? written.plain(s->value) : written.grouped(decimalOf(*s), fractionDigits(*s)),
              end);
  } else if (smallInDigits(*s, at)) {
    putNumber(written.plain(s->value), end);
  } else {
    return 0;
  }
  return end - at;
}

// "ten dollars", "four dollars fifty", "four dollars and fifty cents", "a million dollars".
size_t Render::money(const Spoken& s, size_t at) {
  size_t end = at + s.length;
  const char16_t* code = currencyOf(word(end));
  if (!code) return 0;
  ++end;
  const Written& written = written_;
  if (s.scale > 1 || roundScale(s)) {
    putNumber(written.money(scaledDecimal(s), code, false) + " " + scaleWord(s), end);
    return end - at;
  }
  std::string amount = decimalOf(s);
  bool cents = !s.fraction.empty();
  size_t c = end + (word(end) == "and");
  std::optional<Spoken> part = s.fraction.empty() ? readCardinal(w_, c) : std::nullopt;
  if (part && !part->ordinal && part->value > 0 && part->value < 100) {
    end = c + part->length;
    end += word(end) == "cents" || word(end) == "cent";
    amount += (part->value < 10 ? ".0" : ".") + std::to_string(part->value);
    cents = true;
  }
  putNumber(written.money(amount, code, cents), end);
  return end - at;
}

// "a dollar fifty", "a euro and twenty cents": "$1.50", "€1.20" ("a dollar" stays as said).
size_t Render::aDollarAnd(size_t at) {
  if (word(at) != "a" || (word(at + 1) != "dollar" && word(at + 1) != "euro")) return 0;
  size_t c = at + 2 + (word(at + 2) == "and");
  std::optional<Spoken> part = readCardinal(w_, c);
  if (!part || part->ordinal || part->value < 1 || part->value > 99) return 0;
  Spoken one;
  one.value = 1;
  one.length = 1;
  return money(one, at);
}

// "a thousand times", "a billion", as said, not "1 billion" (which is read as "a billion" is, so
// given_ keeps it "1").
bool Render::aScale(const Spoken& s, size_t at) const {
  static constexpr std::string_view kScales[] = {"thousand", "million", "billion"};
  return s.length == 2 && lowered(given_[at]) == "a" && in(kScales, word(at + 1));
}

bool Render::smallInDigits(const Spoken& s, size_t at) const {
  size_t end = at + s.length;
  std::string_view before = word(at - 1), after = word(end);
  if (afterLabel(at)) return true;
  if (s.value == 1 && (in(kBeforeOne, before) || after == "of" || after == "another")) {
    return false;
  }
  bool date = after == "second" && word(end + 1) == "of" && names_.monthAt(w_, end + 2);
  if ((in(kUnits, after) && !date) || operand(at, end) || range(at, end) || firstOfCounts(end)) {
    return true;
  }
  if (s.value >= 1 && streetLength(end) && !in(kBeforeOne, before) && before != "a") return true;
  // An hour: "at six", "until six tonight", "be home by six", "an alarm for seven", "move
  // the meeting to four", "at nine to take out the trash".
  static constexpr std::string_view kBeforeAnHour[] = {"at",     "until", "till",
                                                       "before", "after", "around"};
  auto wordAt = [this](size_t i) { return word(i); };
  bool hour = in(kBeforeAnHour, before) || byATime(at, wordAt) || alarmFor(at, wordAt) ||
              newTimeOf(at, wordAt);
  bool toDo = after == "to" && !startsNumber(w_, end + 1) && !numberLike(word(end + 1));
  // Not a count and its fraction: "at one and a half speed".
  bool fraction = after == "and" && word(end + 1) == "a" &&
                  (word(end + 2) == "half" || word(end + 2) == "quarter");
  return hour && s.value >= 1 && ((in(kAfterHour, after) && !fraction) || toDo);
}

// Whether a count's last number and its unit follow the first's end: "three to four cups", "two
// or three minutes".
bool Render::firstOfCounts(size_t end) const {
  if (word(end) != "to" && word(end) != "or") return false;
  std::string_view next = word(end + 1);
  // "5 to 10%", written again: a whole count, as the words' rule below asks.
  if (next.size() >= 2 && next.size() <= 3 && next.ends_with('%') &&
      next.find_first_not_of("0123456789") == next.size() - 1) {
    return true;
  }
  std::optional<Spoken> last = readNumber(w_, end + 1);
  if (!last) last = readDigits(w_, end + 1);
  // A count's as said ("twenty five to thirty"), not digits said one by one ("one zero zero"),
  // which are written as digits from three.
  if (!last || last->ordinal || last->decade || !last->fraction.empty() || last->value >= 100 ||
      saidDigits(w_, end + 1) >= 3) {
    return false;
  }
  // A measure's, not money's ("$10" is no number).
  std::string_view unit = word(end + 1 + last->length);
  return countUnit(unit) && unit != "cent" && unit != "cents" && !currencyOf(unit);
}

// A number beside an operator with a number on its other side, "two plus three", "100 plus 2",
// or one that raises it: "nine squared", "two to the power of ten".
// Only numbers that stay digits when written again count ("10th", "June 3rd" do not), so
// written text formats to itself.
bool Render::operand(size_t at, size_t end) const {
  std::string_view after = word(end);
  // "nine squared", "two to the power of ten", "the power of three".
  if (after == "squared" || after == "cubed") return true;
  bool power = after == "to" && word(end + 1) == "the" && word(end + 2) == "power";
  if ((power && word(end + 3) == "of") || (word(at - 1) == "of" && word(at - 2) == "power")) {
    return true;
  }
  if (in(kOperators, after)) {
    size_t next = end + 1 + (word(end + 1) == "by");
    std::optional<Spoken> other = readNumber(w_, next);
    bool digits = other && !other->ordinal && !other->decade && !allTheTime(next);
    if (digits || writtenNumber(word(next))) return true;
  }
  size_t op = at - 1;
  if (at >= 2 && word(at - 1) == "by" && in(kOperators, word(at - 2))) op = at - 2;
  if (at < 1 || !in(kOperators, word(op))) return false;
  return writtenNumber(numberEnd_ == op ? numberWritten_ : word(op - 1));
}

// An amount in digits before its currency, or after a dollar sign, as another engine writes it:
// "300 euros" is "€300", "19.99 dollars" "$19.99", "$1200" "$1,200".
size_t Render::writtenMoney(size_t at) {
  std::string_view amount = word(at);
  const char16_t* code = currencyOf(word(at + 1));
  size_t taken = 2;
  if (amount.starts_with('$') && !multiplies(word(at + 1))) {  // "$1200"; "$1.5 million" stays
    amount.remove_prefix(1);
    code = currencyOf("dollars");
    taken = 1;
  }
  if (!code || amount.empty() || amount[0] < '0' || amount[0] > '9' ||
      amount.find_first_not_of("0123456789,.") != std::string_view::npos) {
    return 0;
  }
  std::string decimal(amount);
  std::erase(decimal, ',');
  if (decimal.back() == '.' || std::count(decimal.begin(), decimal.end(), '.') > 1) return 0;
  bool cents = decimal.find('.') != std::string::npos;
  putNumber(written_.money(decimal, code, cents), at + taken);
  return taken;
}

// A family's word made common by the word before it: "my mom", "a dad", "my mom and dad".
bool Render::commonFamily(size_t at) const {
  static constexpr std::string_view kOwners[] = {"my",  "your",  "his", "her",
                                                 "our", "their", "a",   "the"};
  if (at >= w_.size() || !names_.family(w_[at])) return false;
  return in(kOwners, word(at - 1)) || (at >= 2 && word(at - 1) == "and" && commonFamily(at - 2));
}

size_t Render::name(size_t at) {
  std::optional<Names::Found> found = names_.at(w_, at);
  if (!found && commonFamily(at))
    found = Names::Found{std::string(w_[at]), 1};  // whisper's "my Dad"
  if (!found) return 0;
  // A title before a name is part of it, "call Uncle Bill", "see Doctor Patel", where it is no
  // common word's ("my uncle Bill").
  if (at > 0 && Names::title(w_[at - 1]) && !in(kBeforeACount, word(at - 2)) && !out_.empty()) {
    capitalise(out_.back());
  }
  // Another engine's "Mia" where the word list has only "MIA": the name it heard.
  std::string_view given = given_[at];
  bool acronym = found->length == 1 && found->written.size() == given.size() &&
                 std::none_of(found->written.begin(), found->written.end(),
                              [](char c) { return c >= 'a' && c <= 'z'; });
  out_.push_back(acronym && capitalised(given) ? std::string(given) : found->written);
  return found->length;
}

}  // namespace velmora::en

namespace velmora {
namespace {

using en::in;
using en::kApart;
using en::kUnits;
using en::Words;

class English final : public TranscriptFormatter {
 public:
  explicit English(bool american) : american_(american), written_(icu::Locale::getUS()) {}
  std::string format(std::string_view words) const override;
  bool capitalises() const override { return true; }

 private:
  bool american_;
  en::Names names_;
  en::Written written_;
};

// The American spelling of a word another engine writes in British English, as whisper does for
// a British speaker ("Mum", "metres", "favourite"); nothing for other words.
std::optional<std::string> americanSpelling(std::string_view token) {
  static constexpr std::pair<std::string_view, std::string_view> kSpellings[] = {
      {"mum", "mom"},
      {"mummy", "mommy"},
      {"mum's", "mom's"},
      {"metre", "meter"},
      {"metres", "meters"},
      {"kilometre", "kilometer"},
      {"kilometres", "kilometers"},
      {"centimetre", "centimeter"},
      {"centimetres", "centimeters"},
      {"millimetre", "millimeter"},
      {"millimetres", "millimeters"},
      {"litre", "liter"},
      {"litres", "liters"},
      {"millilitre", "milliliter"},
      {"millilitres", "milliliters"},
      {"kilogramme", "kilogram"},
      {"kilogrammes", "kilograms"},
      {"favourite", "favorite"},
      {"favourites", "favorites"},
      {"colour", "color"},
      {"colours", "colors"},
      {"neighbour", "neighbor"},
      {"neighbours", "neighbors"},
      {"centre", "center"},
      {"theatre", "theater"},
      {"organise", "organize"},
      {"realise", "realize"}};
  bool capital = !token.empty() && token[0] >= 'A' && token[0] <= 'Z';
  for (const auto& [other, american] : kSpellings) {
    bool alike = token.size() == other.size() && token.substr(1) == other.substr(1) &&
                 (capital ? token[0] - 'A' + 'a' : token[0]) == other[0];
    if (!alike) continue;
    std::string written(american);
    if (capital) written[0] = static_cast<char>(written[0] - 'a' + 'A');
    return written;
  }
  return std::nullopt;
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
    if (std::optional<std::string> spelled = american_ ? americanSpelling(token) : std::nullopt) {
      token = lowered.emplace_back(std::move(*spelled));
    }
    if (apart(previous, token)) {
      words.push_back(kApart);
      given.push_back(kApart);
    }
    if (previous == "1" && en::multiplies(lowerFirst(token))) {
      words.back() = "a";  // "1 million" read as "a million" is said: one number alone
    }
    size_t first = words.size();
    addWord(token, previous, words);
    previous = token;
    given.insert(given.end(), words.begin() + static_cast<ptrdiff_t>(first), words.end());
    // "December", "Sarah", "Two" (a capital the engine never gives, as written text or another
    // engine writes it): read in lower case, so that the rules see the word, and kept as given
    // if no rule takes it.
    if (words.size() == first + 1 && en::capitalised(token)) {
      lowered.emplace_back(token);
      lowered.back()[0] = static_cast<char>(token[0] - 'A' + 'a');
      words.back() = lowered.back();
    }
  }
  return en::Render(names_, written_, words, given).run();
}

}  // namespace

std::unique_ptr<TranscriptFormatter> newEnglishFormatter(bool american) {
  return std::make_unique<English>(american);
}

}  // namespace velmora
