#include "speech/whisper/transcript.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "text/format_en_names.h"
#include "text/format_en_numbers.h"

namespace velmora {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// text without what stands between open and close, and the marks themselves; digits in
// parentheses are an area code ("(415) 555-0199") and stay.
std::string withoutNotes(std::string_view text) {
  static const std::regex kAreaCode(R"(\((\d{3})\))");
  std::string digits = std::regex_replace(std::string(text), kAreaCode, "$1");
  std::string out;
  char closing = 0;
  for (char c : digits) {
    if (closing) {
      if (c == closing) closing = 0;
    } else if (c == '[' || c == '(' || c == '*') {
      closing = c == '[' ? ']' : c == '(' ? ')' : '*';
    } else {
      out += c;
    }
  }
  return out;
}

bool endsSentence(const std::string& word) {
  char c = word.empty() ? 0 : word.back();
  return c == '.' || c == '?' || c == '!';
}

// The word without the punctuation around it; a mark between digits stays.
std::string bare(const std::string& word) {
  size_t from = 0, to = word.size();
  auto mark = [](char c) {
    return std::string_view(".,?!;:\"'-").find(c) != std::string_view::npos;
  };
  while (from < to && mark(word[from]) &&
         !(word[from] == '\'' && to - from > 1 &&
           std::isalpha(static_cast<unsigned char>(word[from + 1])))) {
    ++from;
  }
  while (to > from && mark(word[to - 1]) && word[to - 1] != '\'') --to;
  return word.substr(from, to - from);
}

bool isNumber(const std::string& word) {
  return !word.empty() && isDigit(word[0]) && isDigit(word.back());
}

std::string meridiem(const std::string& word) {
  std::string letters;
  for (char c : word) {
    if (std::isalpha(static_cast<unsigned char>(c))) letters += static_cast<char>(std::tolower(c));
  }
  return letters == "am" ? "AM" : letters == "pm" ? "PM" : "";
}

bool keepsCapital(const std::string& word) {
  if (word == "I" || word.rfind("I'", 0) == 0) return true;
  // An acronym, or a name with a capital inside ("GameStar", "McDonald's", "O'Brien").
  return word.size() > 1 && std::any_of(word.begin() + 1, word.end(), isUpper);
}

// Alike but for capitals: whisper writes a loop's phrase again as a new clause ("Go for 1, Go
// for 1").
bool alike(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// "730", "1130": an hour and its minutes run together.
bool clockDigits(const std::string& number) {
  if ((number.size() != 3 && number.size() != 4) ||
      !std::all_of(number.begin(), number.end(), isDigit)) {
    return false;
  }
  int hour = std::stoi(number.substr(0, number.size() - 2));
  return hour >= 1 && hour <= 12 && std::stoi(number.substr(number.size() - 2)) < 60;
}

std::string lowerBare(const std::string& word) {
  std::string out = bare(word);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "5.30", "5-30", "645", "1015": a time of the clock as whisper writes one said without AM or PM,
// as we write it, or "" for any other number ("500" and "1100" are hundreds).
std::string clockTime(const std::string& number) {
  static const std::regex kDotted(R"(^([1-9]|1[0-2])[.-]([0-5]\d)$)");
  if (std::regex_match(number, kDotted)) {
    std::string time = number;
    time[time.find_first_of(".-")] = ':';
    return time;
  }
  if (!clockDigits(number) || number[0] == '0' || number.substr(number.size() - 2) == "00") {
    return "";
  }
  return number.substr(0, number.size() - 2) + ":" + number.substr(number.size() - 2);
}

// Word i lowered and bare, as the formatter's time cues read words.
auto lowerBareOf(const std::vector<std::string>& words) {
  return [&words](size_t i) { return i < words.size() ? lowerBare(words[i]) : std::string(); };
}

bool ownerWord(const std::string& lower) {
  static const std::set<std::string> kOwners = {"my", "your", "our", "his", "her", "their"};
  return kOwners.count(lower) != 0;
}

// Whether words [at, end) stand where a time does: after "at" and the like (not "by" or "for":
// "divided by 415", "sold for 250"; but "an alarm for", "a reminder for", "for 8 30", "moved
// to", "leave by"), with nothing after them that makes them a count, and no oven just before;
// dotted: whisper wrote them as a time ("4.30").
bool standsForATime(const std::vector<std::string>& words, size_t at, size_t end,
                    bool dotted = false) {
  static const std::set<std::string> kCues = {"at",     "until", "till", "around",
                                              "before", "after", "from"};
  static const std::set<std::string> kAfter = {"tomorrow", "today", "tonight", "sharp",  "on",
                                               "in",       "every", "then",    "please", "so",
                                               "but",      "from",  "for",     "and",    "to"};
  if (en::nearOven(at, lowerBareOf(words))) return false;
  std::string cue = lowerBare(words[at - 1]);
  // An event's time after its owner: "my 630 meeting", "our 7.15 train" (not "the 250 meeting
  // room").
  if (ownerWord(cue) && end < words.size() && en::eventWord(lowerBare(words[end]))) {
    return true;
  }
  // A range's end after its start, written a time just before: "from 6:30 to 730".
  bool rangeEnd = cue == "to" && at >= 2 && words[at - 2].find(':') != std::string::npos;
  // "leave by 630", "leave the house by 630".
  bool by = en::byATime(at, lowerBareOf(words));
  bool forATime = en::alarmFor(at, lowerBareOf(words)) || (cue == "for" && end - at == 2) ||
                  rangeEnd || by || en::newTimeOf(at, lowerBareOf(words));
  if (endsSentence(words[at - 1]) || (!kCues.count(cue) && !forATime)) return false;
  // A dotted time ("4.30") is one before any word but a count's: "at 4.30 local time".
  static const std::set<std::string> kCounts = {
      "percent", "per",    "degrees", "points", "times", "stars",  "miles", "kilometers",
      "meters",  "pounds", "dollars", "euros",  "grams", "liters", "feet",  "inches"};
  if (end == words.size() || endsSentence(words[end - 1])) return true;
  std::string next = lowerBare(words[end]);
  return kAfter.count(next) || (dotted && !kCounts.count(next));
}

// A time said with AM, written with the "a" left out ("6.45M", "6:45 M"), where it stands for a
// time: the "p" of PM is not lost so. Not "m" or "mm" ("at 350mm" is a length) but for an alarm
// or a reminder ("an alarm for 645m"); not "M" before a name: "at 645 M Street".
void writeLostA(std::vector<std::string>& words) {
  static const std::regex kGlued(R"(^(\d{1,2}[.:]\d\d|\d{3,4})(M|mm|m)\.?(\W*)$)");
  static const std::regex kApart(R"(^M\.?(\W*)$)");
  for (size_t at = 1; at < words.size(); ++at) {
    std::smatch m;
    std::string number = words[at], rest;
    bool apart = false;
    if (std::regex_match(words[at], m, kGlued)) {
      if (m[2] != "M" && !en::alarmFor(at, lowerBareOf(words))) continue;
      number = m[1];
      rest = m[3];
    } else if (at + 1 < words.size() && std::regex_match(words[at + 1], m, kApart) &&
               (at + 2 == words.size() || !isUpper(words[at + 2][0]))) {
      rest = m[1];
      apart = true;
    } else {
      continue;
    }
    bool clock = number.find(':') != std::string::npos || !clockTime(number).empty();
    // Whatever follows the M, no count ("at 6 45 degrees") is meant.
    if (!clock || !standsForATime({words.begin(), words.begin() + static_cast<ptrdiff_t>(at) + 1},
                                  at, at + 1)) {
      continue;
    }
    if (apart) words.erase(words.begin() + static_cast<ptrdiff_t>(at) + 1);
    words[at] = number + "am" + rest;
  }
}

// Times said without AM or PM written "5:30", as our formatter writes them: whisper writes them
// "5.30", "645", "10 15" or, a pause between, "10, 30".
void writeClockTimes(std::vector<std::string>& words) {
  static const std::regex kHour(R"(^([1-9]|1[0-2]),?$)"), kMinutes(R"(^[0-5]\d\W*$)");
  for (size_t at = 1; at < words.size(); ++at) {
    std::string number = bare(words[at]);
    bool apart = at + 1 < words.size() && std::regex_match(words[at], kHour) &&
                 std::regex_match(words[at + 1], kMinutes);
    std::string time = apart ? number + ":" + bare(words[at + 1]) : clockTime(number);
    bool dotted = !apart && number.find_first_of(".-") != std::string::npos;
    if (time.empty() || !standsForATime(words, at, at + (apart ? 2 : 1), dotted)) continue;
    if (apart) {
      words[at] = time + words[at + 1].substr(2);
      words.erase(words.begin() + static_cast<ptrdiff_t>(at) + 1);
    } else {
      words[at].replace(words[at].find(number), number.size(), time);
    }
  }
}

// The digits of a phone number's part as whisper writes one: "555", "4-1,", "5554432.".
bool phonePart(const std::string& word) {
  static const std::regex kPart(R"(^\d+(-\d+)*[,.]?$)");
  return std::regex_match(word, kPart);
}

// Words that may be one phone number, from words[at] to end: their digits, and whether they
// have a phone number's shape: a hyphen, all single digits, three digits and then the rest, ten
// digits however grouped ("2 1, 25550143"), or seven or ten in one word (whisper writes an
// amount's with commas; a round one is an amount still).
struct PhoneRun {
  size_t end;
  std::string digits;
  bool shaped;
};

PhoneRun phoneRun(const std::vector<std::string>& words, size_t at) {
  PhoneRun run{at, "", false};
  bool single = true;
  for (; run.end < words.size() && phonePart(words[run.end]) &&
         (run.end == at || !endsSentence(words[run.end - 1]));
       ++run.end) {
    std::string part = bare(words[run.end]);
    run.shaped = run.shaped || part.find('-') != std::string::npos;
    single = single && part.size() == 1;
    std::erase(part, '-');
    run.digits += part;
  }
  size_t count = run.end - at, n = run.digits.size();
  bool ten = n == 10 || (n == 11 && run.digits[0] == '1');
  bool lone = count == 1 && (n == 7 || ten) && !run.digits.ends_with("000");
  run.shaped = run.shaped || (single && count > 1) || (count == 2 && bare(words[at]).size() == 3) ||
               (count > 1 && ten) || lone;
  return run;
}

// digits as our formatter groups a phone number's ("555-0199", "415-555-0199"), or "" for none:
// one digit over and over is a decoder's loop ("5-5-5-5-5-5-5-5-5-5" for "five five").
std::string phoneNumber(const std::string& digits) {
  size_t n = digits.size();
  if (digits.find_first_not_of(digits[0]) == std::string::npos) return "";
  if (n == 7) return digits.substr(0, 3) + "-" + digits.substr(3);
  if (n != 10 && !(n == 11 && digits[0] == '1')) return "";
  std::string number =
      digits.substr(0, n - 7) + "-" + digits.substr(n - 7, 3) + "-" + digits.substr(n - 4);
  return n == 11 ? number.insert(1, "-") : number;
}

// Phone numbers as our formatter writes them: whisper writes the digits said one by one in
// groups of its own ("4-1, 5-5-5-5-0-1-9-9", "973 5554432", "2-125-551234", "4155550199").
void writePhoneNumbers(std::vector<std::string>& words) {
  for (size_t at = 0; at < words.size(); ++at) {
    PhoneRun run = phoneRun(words, at);
    std::string number = run.shaped ? phoneNumber(run.digits) : "";
    if (number.empty()) continue;
    char mark = words[run.end - 1].back();
    words[at] = number + (mark == ',' || mark == '.' ? std::string(1, mark) : "");
    words.erase(words.begin() + static_cast<ptrdiff_t>(at) + 1,
                words.begin() + static_cast<ptrdiff_t>(run.end));
  }
}

// Whether words[at] stands where a code's digits do: "the code 7791", "my confirmation number is
// 47291", "my account ends in 6789"; not a phone's number ("my number is 555-1234", "my cell
// number is 555-1234").
bool codeFollows(const std::vector<std::string>& words, size_t at) {
  static const std::set<std::string> kCodes = {"code", "pin", "id", "number"};
  static const std::set<std::string> kPhones = {"phone", "cell",      "mobile", "home",
                                                "work",  "telephone", "fax",    "contact"};
  auto lower = lowerBareOf(words);
  std::string before = lower(at - 1);
  if (before == "code" || before == "pin") return true;
  if (before == "in") return lower(at - 2) == "ends" || lower(at - 2) == "ending";
  size_t label = at - 2;
  if ((before != "is" && before != "was") || at < 2 || !kCodes.count(lower(label))) return false;
  // "my order number is": a code's; "my number is", "my cell number is": a phone's.
  std::string kind = label > 0 ? lower(label - 1) : "";
  return lower(label) != "number" || (!kind.empty() && !kPhones.count(kind) && !ownerWord(kind));
}

// A code's digits as said, where whisper parts them at the speaker's pauses: "4-7-29-1",
// "6.7.8.9", "1-234", "739, 1" are "47291", "6789", "1234", "7391".
void writeCodes(std::vector<std::string>& words) {
  static const std::regex kParted(R"(^(\d+(?:-\d+)+|\d(?:\.\d)+)(\W*)$)"), kPaused(R"(^\d+,$)"),
      kDigits(R"(^\d+[.,?!]?$)");
  // Digits after a pause that end the code, not "the code is 1234, 5 people know it".
  auto codeEnd = [&](size_t i) {
    return std::regex_match(words[i], kDigits) &&
           (i + 1 == words.size() || !isDigit(words[i].back()));
  };
  for (size_t at = 1; at < words.size(); ++at) {
    if (!codeFollows(words, at)) continue;
    while (at + 1 < words.size() && std::regex_match(words[at], kPaused) && codeEnd(at + 1)) {
      words[at].pop_back();
      words[at] += words[at + 1];
      words.erase(words.begin() + static_cast<ptrdiff_t>(at) + 1);
    }
    std::smatch m;
    if (!std::regex_match(words[at], m, kParted)) continue;
    std::string digits = m[1];
    std::erase_if(digits, [](char c) { return !isDigit(c); });
    words[at] = digits + m[2].str();
  }
}

std::string ordinal(int n) { return std::to_string(n) + std::string(en::ordinalSuffix(n)); }

// A day of the month after its weekday ("due on Friday 13", "Friday 13th"), as said: "Friday the
// 13th"; not an hour ("Monday 9 AM", "Monday 10 to 6").
void writeWeekdayDates(std::vector<std::string>& words) {
  static const std::set<std::string> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
  static const std::regex kDate(
      R"(^(1\d|2\d|3[01])(st|nd|rd|th)?(\W*)$|^([1-9])(st|nd|rd|th)(\W*)$)");
  static const std::set<std::string> kHourAfter = {"am",      "pm", "a.m",  "p.m",
                                                   "o'clock", "to", "till", "until"};
  for (size_t at = 0; at + 1 < words.size(); ++at) {
    std::smatch date;
    std::string after = at + 2 < words.size() ? lowerBare(words[at + 2]) : "";
    if (!kWeekdays.count(bare(words[at])) || endsSentence(words[at]) ||
        !std::regex_match(words[at + 1], date, kDate) || kHourAfter.count(after) ||
        (!after.empty() && isDigit(after[0]))) {
      continue;
    }
    int day = std::stoi(date[1].matched ? date[1] : date[4]);
    words[at + 1] = ordinal(day) + std::string(date[1].matched ? date[3] : date[6]);
    words.insert(words.begin() + static_cast<ptrdiff_t>(at) + 1, "the");
  }
}

// A day of a month in digits ("March 3") as our formatter writes a date ("March 3rd"): whisper's
// capital tells the month from the verb; a sentence's first word has its capital anyway.
void writeDays(std::vector<std::string>& words) {
  static const std::set<std::string> kMonths = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  static const std::regex kDay(R"(^([1-9]|[12]\d|3[01])(\W*)$)");
  for (size_t at = 1; at + 1 < words.size(); ++at) {
    std::smatch day;
    if (endsSentence(words[at - 1]) || !kMonths.count(bare(words[at])) ||
        !std::regex_match(words[at + 1], day, kDay)) {
      continue;
    }
    words[at + 1] = ordinal(std::stoi(day[1])) + std::string(day[2]);
  }
  // Its day before the month ("on 3 May"), as our formatter writes it said so: "the 3rd of May".
  static const std::regex kDayAlone(R"(^([1-9]|[12]\d|3[01])$)");
  for (size_t at = 0; at + 1 < words.size(); ++at) {
    if (!std::regex_match(words[at], kDayAlone) || !kMonths.count(bare(words[at + 1]))) continue;
    words[at] = ordinal(std::stoi(words[at]));
    words.insert(words.begin() + static_cast<ptrdiff_t>(at) + 1, "of");
    if (at == 0 || lowerBare(words[at - 1]) != "the") {
      words.insert(words.begin() + static_cast<ptrdiff_t>(at), "the");
      ++at;
    }
  }
}

// whisper's "400 and 25" for "four hundred and twenty five": 425, "2000 and 10" 2010 (not
// "between 100 and 50").
void writeHundredsAnd(std::vector<std::string>& words) {
  static const std::regex kHundreds(R"(^[1-9],?000$|^[1-9]00$)"), kUnder100(R"(^([1-9]\d?)(\W*)$)");
  for (size_t at = 0; at + 2 < words.size(); ++at) {
    std::smatch m;
    if (!std::regex_match(words[at], kHundreds) || words[at + 1] != "and" ||
        !std::regex_match(words[at + 2], m, kUnder100) ||
        (at > 0 && lowerBare(words[at - 1]) == "between")) {
      continue;
    }
    std::string round = words[at];
    std::erase(round, ',');
    words[at] = std::to_string(std::stoi(round) + std::stoi(m[1])) + std::string(m[2]);
    words.erase(words.begin() + static_cast<ptrdiff_t>(at) + 1,
                words.begin() + static_cast<ptrdiff_t>(at) + 3);
  }
}

// "Dr. Patel" as our formatter writes "doctor patel": "Doctor Patel".
void writeDoctor(std::vector<std::string>& words) {
  for (size_t at = 0; at + 1 < words.size(); ++at) {
    if ((words[at] == "Dr." || words[at] == "Dr") && isUpper(words[at + 1][0]))
      words[at] = "Doctor";
  }
}

// "on 5th Avenue", "at 5th Street" said as our formatter reads them ("on fifth avenue"), which it
// writes "on Fifth Avenue" (not "the 3rd street on the left"); "23rd Street" is written as it
// stands.
void writeStreetOrdinals(std::vector<std::string>& words) {
  static const char* const kOrdinals[] = {"first", "second",  "third",  "fourth", "fifth",
                                          "sixth", "seventh", "eighth", "ninth"};
  static const std::regex kOrdinal(R"(^([1-9])(st|nd|rd|th)$)");
  for (size_t at = 1; at + 1 < words.size(); ++at) {
    std::smatch m;
    std::string street = lowerBare(words[at + 1]);
    bool counted = std::ranges::find(en::kBeforeACount, lowerBare(words[at - 1])) !=
                   std::end(en::kBeforeACount);
    if (!counted && std::regex_match(words[at], m, kOrdinal) &&
        m[2] == ordinal(std::stoi(m[1])).substr(1) && (street == "street" || street == "avenue")) {
      words[at] = kOrdinals[std::stoi(m[1]) - 1];
    }
  }
}

// "$19 and 99 cents", as whisper writes some amounts, said as the formatter reads amounts: "19
// dollars and 99 cents", which it writes "$19.99"; its "$49.00" for "forty nine dollars" as "$49".
void writeDollarsAndCents(std::vector<std::string>& words) {
  static const std::regex kDollars(R"(^\$(\d+)$)"), kCents(R"(^\d{1,2}$)"),
      kNoCents(R"(^(\$[\d,]+)\.00(\W*)$)");
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = std::regex_replace(words[i], kNoCents, "$1$2");
    std::smatch dollars;
    if (i + 3 < words.size() && std::regex_match(words[i], dollars, kDollars) &&
        words[i + 1] == "and" && std::regex_match(words[i + 2], kCents) &&
        (bare(words[i + 3]) == "cents" || bare(words[i + 3]) == "cent")) {
      words[i] = dollars[1];
      words.insert(words.begin() + static_cast<ptrdiff_t>(i) + 1, "dollars");
    }
  }
}

// whisper's "1/2", "2/3", "1 1/2" as said: "a half", "two thirds", "1 and a half"; its "50/50"
// as "50-50" ("24/7" and "9/11" stay).
void writeFractions(std::vector<std::string>& words) {
  static const std::regex kFraction(R"(^([1-9])/(\d\d?)(\W*)$)"), kEven(R"(^(\d+)/(\d+)(\W*)$)"),
      kWhole(R"(^\d\d?$)");
  struct Part {
    int of;
    std::string_view one, many;
  };
  static constexpr Part kParts[] = {{2, "half", "halves"},      {3, "third", "thirds"},
                                    {4, "quarter", "quarters"}, {5, "fifth", "fifths"},
                                    {6, "sixth", "sixths"},     {8, "eighth", "eighths"},
                                    {10, "tenth", "tenths"}};
  static constexpr std::string_view kHowMany[] = {"",     "a",   "two",   "three", "four",
                                                  "five", "six", "seven", "eight", "nine"};
  for (size_t at = 0; at < words.size(); ++at) {
    std::smatch m;
    if (std::regex_match(words[at], m, kEven) && m[1] == m[2]) {
      words[at] = m[1].str() + "-" + m[2].str() + m[3].str();
      continue;
    }
    if (!std::regex_match(words[at], m, kFraction)) continue;
    int n = std::stoi(m[1]), d = std::stoi(m[2]);
    const Part* part = std::find_if(std::begin(kParts), std::end(kParts),
                                    [d](const Part& p) { return p.of == d; });
    if (n >= d || part == std::end(kParts)) continue;
    std::string said =
        std::string(kHowMany[n]) + " " + std::string(n > 1 ? part->many : part->one) + m[3].str();
    bool whole = at > 0 && std::regex_match(words[at - 1], kWhole);
    words[at] = whole ? "and " + said : said;
  }
  words = split(joined(words));
}

// A unit as whisper abbreviates it after a number, and as the formatter writes it said.
struct Abbreviation {
  std::string_view written, one, many;
};
constexpr Abbreviation kAbbreviations[] = {
    {"km", "kilometer", "kilometers"},
    {"cm", "centimeter", "centimeters"},
    {"mm", "millimeter", "millimeters"},
    {"kg", "kilogram", "kilograms"},
    {"ml", "milliliter", "milliliters"},
    {"mL", "milliliter", "milliliters"},
    {"lb", "pound", "pounds"},
    {"lbs", "pound", "pounds"},
    {"oz", "ounce", "ounces"},
    {"ft", "foot", "feet"},
    {"KB", "kilobyte", "kilobytes"},
    {"MB", "megabyte", "megabytes"},
    {"GB", "gigabyte", "gigabytes"},
    {"TB", "terabyte", "terabytes"},
    {"mph", "miles per hour", "miles per hour"},
    {"km/h", "kilometers per hour", "kilometers per hour"},
    {"km/s", "kilometers per second", "kilometers per second"},
    {"m/s", "meters per second", "meters per second"},
    {"°", "degree", "degrees"},
    {"°C", "degree Celsius", "degrees Celsius"},
    {"°F", "degree Fahrenheit", "degrees Fahrenheit"}};

// unit's words, in the singular when one is meant ("1 km.": "kilometer."; "a 12 oz steak"), or
// "" for no abbreviation.
std::string unitWords(const std::string& unit, bool one) {
  size_t end = unit.find_last_not_of(".,?!;:");
  std::string_view core = std::string_view(unit).substr(0, end + 1);
  for (const Abbreviation& a : kAbbreviations) {
    if (a.written == core) return std::string(one ? a.one : a.many) + unit.substr(end + 1);
  }
  return "";
}

// Units whisper abbreviates after a number ("100 km", "3GB", "20°C") as the formatter writes
// them said: "100 kilometers", "3 gigabytes", "20 degrees Celsius".
void writeUnits(std::vector<std::string>& words) {
  static const std::regex kGlued(R"(^(\d[\d,]*(?:\.\d+)?)([^\d.,].*)$)");
  for (size_t at = 0; at < words.size(); ++at) {
    std::smatch glued;
    bool glue = std::regex_match(words[at], glued, kGlued);
    if (!glue && (at == 0 || !isNumber(words[at - 1]))) continue;
    size_t number = glue ? at : at - 1;
    std::string amount = glue ? glued[1].str() : words[number];
    std::string before = number > 0 ? lowerBare(words[number - 1]) : "";
    bool one = before == "a" || before == "an" || amount == "1";
    std::string unit = unitWords(glue ? glued[2].str() : words[at], one);
    if (unit.empty()) continue;
    if (glue) {
      words[at] = amount;
      words.insert(words.begin() + static_cast<ptrdiff_t>(at) + 1, unit);
    } else {
      words[at] = unit;
    }
  }
  words = split(joined(words));  // "miles per hour" is three words
}

// Pounds stay a weight, as our formatter writes "fifty pounds": whisper's "£3" is "3 pounds";
// "£3.50" is money still.
void writePounds(std::vector<std::string>& words) {
  static const std::regex kPounds(R"(^£(\d[\d,]*)(\W*)$)");
  for (size_t at = 0; at < words.size(); ++at) {
    std::smatch m;
    if (!std::regex_match(words[at], m, kPounds)) continue;
    std::string unit = (m[1] == "1" ? "pound" : "pounds") + m[2].str();
    words[at] = m[1];
    words.insert(words.begin() + static_cast<ptrdiff_t>(at) + 1, unit);
  }
}

bool countsBefore(const std::string& word) { return en::countUnit(lowerBare(word)); }

// A whole number of four digits or more before a unit, grouped as the formatter writes a count:
// "every 5000 miles" is "5,000 miles" (not "May 2029 am" or "1920 x 1080").
void writeGroupedCounts(std::vector<std::string>& words) {
  static const std::regex kWhole(R"(^[1-9]\d{3,8}$)");
  for (size_t at = 0; at + 1 < words.size(); ++at) {
    if (!countsBefore(words[at + 1]) || !std::regex_match(words[at], kWhole)) continue;
    for (size_t i = words[at].size(); i > 3; i -= 3) words[at].insert(i - 3, ",");
  }
}

// whisper's "25-30 minutes", "3-4 cups", "5-10 km" as said: "25 to 30 minutes", the first the
// smaller, before a unit ("pages 3-30", a score's "21-14" and "555-1234" stay).
void writeRanges(std::vector<std::string>& words) {
  static const std::regex kRange(R"(^(\d{1,3})-(\d{1,3})$)");
  for (size_t at = 0; at + 1 < words.size(); ++at) {
    std::smatch m;
    bool unit = countsBefore(words[at + 1]) || !unitWords(words[at + 1], false).empty();
    if (!unit || !std::regex_match(words[at], m, kRange) || std::stoi(m[1]) >= std::stoi(m[2])) {
      continue;
    }
    words[at] = m[1].str() + " to " + m[2].str();
  }
  words = split(joined(words));
}

// whisper's "3 o clock", as it writes it for some speakers: "3 o'clock".
void writeOClock(std::vector<std::string>& words) {
  for (size_t at = 1; at + 1 < words.size(); ++at) {
    bool hour = isDigit(words[at - 1][0]) || en::numberWord(lowerBare(words[at - 1]));
    if (hour && lowerBare(words[at]) == "o" && words[at + 1].starts_with("clock")) {
      words[at] = "o'" + words[at + 1];
      words.erase(words.begin() + static_cast<ptrdiff_t>(at) + 1);
    }
  }
}

// whisper's hyphen in a number said in parts after its label, "room 4-12", "gate 12-05", and in
// a difference asked for, "what's 300-127": as said, "room 412", "what's 300 minus 127".
void writeHyphenedNumbers(std::vector<std::string>& words) {
  static const std::set<std::string> kLabels = {
      "room", "gate", "flight", "apartment", "suite", "seat", "platform", "terminal", "extension"};
  static const std::regex kParts(R"(^(\d{1,2})-(\d\d)(\W*)$)"),
      kDifference(R"(^(\d+)-(\d+)(\W*)$)");
  for (size_t at = 1; at < words.size(); ++at) {
    std::smatch m;
    std::string before = lowerBare(words[at - 1]);
    bool asked = before == "what's" || before == "calculate" ||
                 (before == "is" && at >= 2 && lowerBare(words[at - 2]) == "what");
    if (kLabels.count(before) && std::regex_match(words[at], m, kParts)) {
      words[at] = m[1].str() + m[2].str() + m[3].str();
    } else if (asked && std::regex_match(words[at], m, kDifference)) {
      words[at] = m[1].str() + " minus " + m[2].str() + m[3].str();
    }
  }
  words = split(joined(words));
}

// Whether a title follows word as a request's first: "Play Thank You", "Watch Good Will Hunting".
bool titleFollows(const std::string& word) {
  static const std::set<std::string> kTitleFollows = {"play", "watch", "read", "stream", "listen"};
  return kTitleFollows.count(lowerBare(word)) != 0;
}

// Whether word ends a greeting after first as whisper writes one, in capitals not a name's
// ("Happy Birthday", "Thank You", "Good Morning", "I Love You").
bool greetingEnd(const std::string& first, const std::string& word) {
  static const std::map<std::string, std::set<std::string>> kGreetings = {
      {"happy", {"Birthday", "Anniversary"}},
      {"thank", {"You"}},
      {"good", {"Morning", "Afternoon", "Evening", "Night", "Luck"}},
      {"love", {"You"}}};
  auto greeting = kGreetings.find(lowerBare(first));
  return greeting != kGreetings.end() && greeting->second.count(bare(word));
}

void lowerFirst(std::string& word) {
  if (!word.empty() && isUpper(word[0])) word[0] = static_cast<char>(std::tolower(word[0]));
}

bool kinWord(const std::string& lower) {
  static const std::set<std::string> kKin = {"brother", "sister", "wife",
                                             "husband", "son",    "daughter"};
  return kKin.count(lower) != 0;
}

// Common words whisper capitalises as a name's ("the Office", "my Brother").
bool commonWord(const std::string& lower) {
  static const std::set<std::string> kCommon = {
      "office",   "house",   "home",      "doctor",   "dentist",     "meeting",    "appointment",
      "room",     "living",  "dining",    "kitchen",  "bedroom",     "bathroom",   "garage",
      "basement", "yard",    "store",     "school",   "teacher",     "boss",       "team",
      "party",    "dinner",  "lunch",     "game",     "weather",     "calendar",   "lights",
      "gate",     "account", "balance",   "checking", "savings",     "electric",   "phone",
      "water",    "card",    "president", "plumber",  "electrician", "babysitter", "landlord",
      "mechanic", "manager", "neighbor",  "vet",      "laundry",     "north",      "south",
      "east",     "west",    "entrance",  "lobby",    "yes",         "status",     "busy",
      "finance",  "sales",   "marketing", "code",     "project",     "science",    "employee",
      "airplane", "mode",    "focus",     "time",     "tomorrow",    "tonight",    "today",
      "sun",      "moon",    "euros",     "dollars",  "soccer",      "practice",   "class",
      "recital",  "rain",    "snow",      "wind",     "away",        "hours",      "minutes",
      "package"};
  // Its possessive too: "a Doctor's appointment".
  std::string base = lower.ends_with("'s") ? lower.substr(0, lower.size() - 2) : lower;
  return kCommon.count(base) || kinWord(base);
}

bool determinerWord(const std::string& lower) {
  return lower == "the" || lower == "a" || lower == "an" || ownerWord(lower);
}

// A sentence's first word after which a capital is no name's: a determiner, a question or a
// request ("The Doctor", "What Gate", "Reply Yes"; not "White House").
bool plainFirst(const std::string& lower) {
  static const std::set<std::string> kFirst = {
      "what", "which", "when",  "where", "how",    "who",  "why",  "reply", "tell", "text",
      "call", "send",  "email", "ask",   "remind", "mark", "take", "add",   "set",  "find"};
  return determinerWord(lower) || kFirst.count(lower);
}

// Whether words[i] is a verb's "-ing" after "I'm" and the like, with a word after it that shows
// it one: "I'm Landing in", not "I'm Sterling".
bool verbAfterBeing(const std::vector<std::string>& words, size_t i) {
  static const std::set<std::string> kBeing = {"i'm", "we're", "you're", "they're", "he's", "she's",
                                               "am",  "is",    "are",    "was",     "were"};
  static const std::set<std::string> kAfterAVerb = {"in",   "to",   "at",   "on",  "for",  "up",
                                                    "out",  "the",  "a",    "my",  "your", "home",
                                                    "from", "with", "back", "off", "down", "now"};
  std::string word = lowerBare(words[i]);
  return word.ends_with("ing") && word.size() > 4 && kBeing.count(lowerBare(words[i - 1])) &&
         i + 1 < words.size() && kAfterAVerb.count(words[i + 1]);
}

// Whether the capital on words[i], not a sentence's first, is no name's: a common word's after a
// plain one ("Call the Office", "The Doctor wants", "the Living Room lights", "What Gate"), but
// not before a name ("Doctor Patel") nor after one ("the White House"); an owner's before a
// common word ("Text My Brother"), kin after an owner ("my Sister Anna"), a bill after a common
// word ("the Electric Bill", not "call Bill"), a verb after "I'm" ("I'm Landing in").
bool strayCapital(const std::vector<std::string>& words, size_t i) {
  const std::string& before = words[i - 1];
  if (!isUpper(words[i][0]) || endsSentence(before)) return false;
  auto common = [&](size_t at) {
    return at < words.size() && isUpper(words[at][0]) && commonWord(lowerBare(words[at]));
  };
  std::string word = lowerBare(words[i]), previous = lowerBare(before);
  if (ownerWord(word)) return common(i + 1);
  if (kinWord(word) && ownerWord(previous)) return true;
  if (word == "bill") return determinerWord(previous) || commonWord(previous);
  bool first = i == 1 || endsSentence(words[i - 2]);
  // After a lower-case word or a number, a request's first, someone's or a family name: "Noah's
  // Soccer Game", "Log 8 Hours", "Tell Mom Dinner".
  bool plain = !std::isupper(static_cast<unsigned char>(before[0])) ||
               (first && plainFirst(previous)) || previous.ends_with("'s") ||
               en::Names::family(previous);  // no surname follows "Mom"
  std::string next = i + 1 < words.size() ? lowerBare(words[i + 1]) : "";
  // Not "I" nor an acronym ("the Employee ID").
  std::string after = i + 1 < words.size() ? bare(words[i + 1]) : "";
  bool acronym = after.size() >= 2 && std::all_of(after.begin(), after.end(), isUpper);
  bool nameAfter = i + 1 < words.size() && !endsSentence(words[i]) && isUpper(words[i + 1][0]) &&
                   !common(i + 1) && next != "bill" && next != "i" && !next.starts_with("i'") &&
                   !acronym;
  return verbAfterBeing(words, i) || (common(i) && plain && !nameAfter);
}

// whisper's capitals that are no name's within a sentence: a greeting's ("Tell Grandma Thank
// You", "Happy Birthday") and the stray ones above.
void lowerStrayCapitals(std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    bool first = i == 1 || endsSentence(words[i - 2]);
    if (greetingEnd(words[i - 1], words[i])) {
      if (!first) lowerFirst(words[i - 1]);
      lowerFirst(words[i]);
    } else if (strayCapital(words, i)) {
      lowerFirst(words[i]);
    }
  }
}

// A kind of music or sound whisper capitalises as a title's after "play": "Play Country Music",
// "Play Rain Sounds" (not "Play Christmas Music": a holiday's name).
void lowerGenres(std::vector<std::string>& words) {
  static const std::set<std::string> kSounds = {"music", "sounds", "noise", "songs"};
  static const std::set<std::string> kKinds = {
      "country", "classical", "jazz",  "rock",     "pop",  "folk",  "dance",   "piano",
      "rain",    "ocean",     "white", "relaxing", "calm", "sleep", "workout", "background"};
  for (size_t i = 1; i < words.size(); ++i) {
    if (!isUpper(words[i][0]) || !kSounds.count(lowerBare(words[i]))) continue;
    lowerFirst(words[i]);
    if (kKinds.count(lowerBare(words[i - 1]))) lowerFirst(words[i - 1]);
  }
}

// Whether whisper wrote the words in title case: three words or more, each capitalised ("How
// Many Days Until Halloween"), or four or more with small words between ("Tell My Sister the
// Movie Starts at 8:15"; "The Wizard of Oz" may be a title), not where a title is asked for
// ("Play Bohemian Rhapsody by Queen", "Watch Breaking Bad"; but "Read Me My New Messages").
bool titleCase(const std::vector<std::string>& words) {
  static const std::set<std::string> kSmall = {"a",  "an", "the", "and", "or",   "of",   "to",
                                               "at", "in", "on",  "for", "with", "from", "by"};
  static const std::set<std::string> kRequests = {"me",   "my",  "mine",   "some", "new",
                                                  "next", "all", "latest", "more", "our"};
  size_t capitals = 0, small = 0;
  bool request = false;
  for (const std::string& w : words) {
    request = request || kRequests.count(lowerBare(w));
    if (kSmall.count(bare(w))) {
      ++small;
    } else if (std::islower(static_cast<unsigned char>(w[0]))) {
      return false;
    } else {
      capitals += isUpper(w[0]);  // not a number's digit or sign
    }
  }
  bool titleAsked = !words.empty() && titleFollows(words[0]) && !request;
  return (small ? capitals >= 4 : words.size() >= 3) && !titleAsked;
}

}  // namespace

std::string whisperWords(std::string_view text, bool formatterCapitalises) {
  std::vector<std::string> in = split(withoutNotes(text)), out;
  writeOClock(in);
  writeLostA(in);
  writeFractions(in);
  writeRanges(in);
  writeHyphenedNumbers(in);
  writeUnits(in);
  writePounds(in);
  writeClockTimes(in);
  writePhoneNumbers(in);
  writeCodes(in);
  writeDays(in);
  writeWeekdayDates(in);
  writeStreetOrdinals(in);
  writeDoctor(in);
  writeHundredsAnd(in);
  writeDollarsAndCents(in);
  writeGroupedCounts(in);
  bool title = formatterCapitalises && titleCase(in);
  bool titleAsked = !in.empty() && titleFollows(in[0]);
  if (formatterCapitalises && !title && !titleAsked) lowerStrayCapitals(in);
  if (formatterCapitalises && titleAsked) lowerGenres(in);
  bool sentenceStart = true;
  for (std::string raw : in) {
    std::smatch glued;  // "2pm", "7:30a.m.", "730pm"
    static const std::regex kGlued(R"(^(\d{1,2}(?:[:.]\d\d)?|\d{3,4})([aApP])\.?[mM]\.?(\W*)$)");
    static const std::regex kFraction(
        R"(^([1-9])-(halves|thirds|quarters|fourths|fifths|sixths|eighths|tenths)$)");
    if (std::regex_match(raw, glued, kGlued)) {
      out.push_back(glued[1]);
      raw = std::string(glued[2]) + "m" + std::string(glued[3]);
    }
    std::string word = bare(raw);
    bool previousNumber = !out.empty() && isNumber(out.back());
    std::string ampm = meridiem(raw);
    bool dotted = raw.find('.') != std::string::npos;
    if (previousNumber && !ampm.empty() && (dotted || raw.size() <= 3)) {
      static const std::regex kHour(R"(^(1[0-2]|[1-9])$)"), kMinutes(R"(^[0-5]\d$)");
      if (out.size() >= 2 && std::regex_match(out.back(), kMinutes) &&
          std::regex_match(out[out.size() - 2], kHour)) {
        out[out.size() - 2] += ":" + out.back();  // "9 40pm" is 9:40 PM
        out.pop_back();
      }
      std::string& time = out.back();  // "7.30 p.m." and "730 PM" are 7:30 PM
      size_t dot = time.find('.');
      if (dot != std::string::npos && dot <= 2 && time.size() == dot + 3) time[dot] = ':';
      if (clockDigits(time)) time.insert(time.size() - 2, ":");
      time += " " + ampm;
    } else if (previousNumber && (word == "percent" || word == "per cent")) {
      out.back() += "%";
    } else if (!out.empty() && out.back() == "24" &&
               (word == "7" || word == "seven" || word == "Seven")) {
      out.back() = "24/7";  // "open 24 7", "open 24 seven"
    } else if (word == "24-7") {
      out.push_back("24/7");
    } else if (std::smatch part; std::regex_match(word, part, kFraction)) {
      out.insert(out.end(), {part[1], part[2]});  // "2-thirds" as said: "two thirds"
    } else if (!word.empty()) {
      if (((formatterCapitalises && sentenceStart) || title) && !keepsCapital(word)) {
        lowerFirst(word);
      }
      out.push_back(word);
    }
    if (!raw.empty()) sentenceStart = endsSentence(raw);
  }
  return joined(split(joined(out)));
}

// A word's parts between separators said again and again kept once: "th-th-th-th" as "th",
// "old-s-e-e-e-e" as "old-s-e" (three times or more), "3.0.0.0.0.0" as "3.0" (five times or
// more: "1.1.1.1" is an address).
std::string withoutStutter(const std::string& word, char separator, size_t leastRun) {
  if (word.find(separator) == std::string::npos) return word;
  std::vector<std::string> parts, kept;
  std::string part;
  for (char c : word + separator) {
    if (c != separator) {
      part += c;
      continue;
    }
    parts.push_back(std::move(part));
    part.clear();
  }
  for (size_t i = 0; i < parts.size();) {
    size_t run = 1;
    while (i + run < parts.size() && parts[i + run] == parts[i]) ++run;
    kept.insert(kept.end(), run >= leastRun ? 1 : run, parts[i]);
    i += run;
  }
  std::string out;
  for (const std::string& p : kept) out += (out.empty() ? "" : std::string(1, separator)) + p;
  return out;
}

std::string withoutStutter(const std::string& word) {
  return withoutStutter(withoutStutter(word, '-', 3), '.', 5);
}

std::string withoutLoops(std::string_view words) {
  std::vector<std::string> w = split(words), out;
  for (std::string& word : w) word = withoutStutter(word);
  for (size_t i = 0; i < w.size();) {
    size_t skip = 0;
    for (size_t n = 1; n <= 16 && !skip; ++n) {
      size_t times = 1;
      while (i + (times + 1) * n <= w.size() &&
             std::equal(w.begin() + i, w.begin() + i + n, w.begin() + i + times * n, alike)) {
        ++times;
      }
      bool atEnd = i + n * times == w.size();  // a decoder's tail: "10 meters 10 meters"
      if (times >= (n >= 4 || (atEnd && n >= 2) ? 2 : 3)) skip = n * times;
      if (skip) out.insert(out.end(), w.begin() + i, w.begin() + i + n);
    }
    if (skip) {
      i += skip;
    } else {
      out.push_back(w[i++]);
    }
  }
  return joined(out);
}

bool loops(std::string_view words) { return withoutLoops(words) != joined(split(words)); }

std::string withoutRestart(std::string_view words) {
  std::vector<std::string> w = split(words);
  for (size_t at = 2; at + 1 <= w.size(); ++at) {
    size_t n = w.size() - at;
    if (n == 1 && !alike(w.back(), w.front())) continue;  // one word: only the first, whole
    if (n > at) continue;
    const std::string& cut = w[n - 1];
    bool same = std::equal(w.begin() + at, w.end() - 1, w.begin(), alike) &&
                cut.size() >= w.back().size() && alike(cut.substr(0, w.back().size()), w.back());
    if (same) return joined(std::vector<std::string>(w.begin(), w.begin() + static_cast<long>(at)));
  }
  return joined(w);
}

std::vector<std::string> sentencesBefore(std::string_view text) {
  std::vector<std::string> words = split(withoutNotes(text)), starts;
  std::string start;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    start += (start.empty() ? "" : " ") + words[i];
    if (endsSentence(words[i])) starts.push_back(start);
  }
  return starts;
}

bool sameWords(std::string_view a, std::string_view b) {
  std::vector<std::string> x = split(a), y = split(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), alike);
}

bool saysTheEndAgain(std::string_view before, std::string_view segment) {
  if (sameWords(before, segment)) return true;
  std::vector<std::string> ended = split(before), again = split(segment);
  size_t tail = again.empty() ? 0 : again.size() - 1;
  return tail >= 4 && tail <= ended.size() &&
         std::equal(again.begin() + 1, again.end(), ended.end() - static_cast<ptrdiff_t>(tail),
                    alike);
}

bool startsWithWords(std::string_view words, std::string_view start) {
  std::vector<std::string> all = split(words), first = split(start);
  return first.size() <= all.size() && std::equal(first.begin(), first.end(), all.begin(), alike);
}

}  // namespace velmora
