// English numbers as the engine speaks them: "twenty one", "nineteen ninety two", "three point
// five", "a hundred and five". Reading only; writing them is the formatter's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::en {

using Words = std::vector<std::string_view>;

// A number spoken as words[at, at + length).
struct Spoken {
  int64_t value = 0;
  size_t length = 0;
  bool ordinal = false;   // "twenty first"
  bool pairYear = false;  // "nineteen ninety two", "twenty oh five"
  bool decade = false;    // "nineteen eighties": value 1980
  std::string fraction;   // the digits after "point"
  int64_t scale = 1;      // "two point five million": value 2, fraction "5", scale 1,000,000
};

// The units a number measures ("5 minutes", "350 degrees"), and the clock's words after one.
inline constexpr std::string_view kUnits[] = {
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

// Words after which an ordinal counts ("the third street on the left", "every second avenue")
// and a title is a common word ("my uncle Bill").
inline constexpr std::string_view kBeforeACount[] = {
    "the",  "a",  "an",   "every", "each", "this", "that",  "next", "which",
    "what", "my", "your", "his",   "her",  "our",  "their", "its"};
// Whether word (lower case) is a unit that counts the number before it: "miles", "dollars", not
// the clock's words ("am", "o'clock") nor "x".
bool countUnit(std::string_view word);

// 0..9 for "zero".."nine", else -1 ("oh" is no digit on its own).
int digitOf(std::string_view word);
// A word that can start a spoken number.
bool startsNumber(const Words& words, size_t at);
// Whether word is one of a number's words ("twenty", "hundred", "million", "third").
bool numberWord(std::string_view word);
// Whether word multiplies the number before it ("hundred", "million").
bool multiplies(std::string_view word);

// The longest number at words[at]: a cardinal or an ordinal, a year spoken in pairs, or a
// decimal; nothing when none starts there.
std::optional<Spoken> readNumber(const Words& words, size_t at);
// A cardinal or ordinal alone ("twenty first", "two thousand and eight").
std::optional<Spoken> readCardinal(const Words& words, size_t at);
// A year spoken in pairs, or a decade.
std::optional<Spoken> readPairYear(const Words& words, size_t at);
// Hundreds said as a digit and the rest, as a flight, a room or a house is numbered: "one
// twenty three", "three fifty", "one oh five"; not when a number goes on ("two twenty five
// thousand").
std::optional<Spoken> readHundreds(const Words& words, size_t at);
// Whether word (lower case) speaks of an oven.
bool ovenWord(std::string_view word);
// Whether one of the six words before at speaks of an oven, as lowered(i) gives word i: a
// number there is a temperature, not a time ("preheat the oven to three fifty", "bake at 350";
// a heater's only after "to": "set the water heater to one twenty", "turn on the heater at six";
// but what is taken out is taken out at a time, "take the roast out at six fifteen").
template <typename Lowered>
bool nearOven(size_t at, Lowered lowered) {
  bool oven = false, to = at > 0 && lowered(at - 1) == "to";
  for (size_t i = at >= 6 ? at - 6 : 0; i < at; ++i) {
    if (lowered(i) == "out") return false;
    oven = oven || ovenWord(lowered(i)) || (to && lowered(i) == "heater");
  }
  return oven;
}
// Whether words[at] follows a "by" of a time to be somewhere, as lowered(i) gives word i: "be
// home by six", "leave the house by 630", "be at soccer practice by 530" (not "divide ten by five",
// "won by three", nor with a number between, whose words a writing joins).
bool beSomewhereWord(std::string_view word);
template <typename Lowered>
bool byATime(size_t at, Lowered lowered) {
  if (at < 2 || lowered(at - 1) != "by") return false;
  for (size_t back = 2; back <= std::min<size_t>(at, 5); ++back) {
    auto word = lowered(at - back);  // a string or a view, as lowered gives it
    if (beSomewhereWord(word)) return true;
    if (numberWord(word) || (!word.empty() && word[0] >= '0' && word[0] <= '9')) return false;
  }
  return false;
}
// Whether word (lower case) names what has a time of its own: "meeting", "alarm", "lunch".
bool eventWord(std::string_view word);
// Whether word (lower case) moves an event's time: "move", "pushed", "change".
bool movesATime(std::string_view word);
// Whether words[at] is an event's new time, as lowered(i) gives word i: "moved to six", "move
// the team lunch to 130", "change my alarm to seven" (not "change the channel to four").
template <typename Lowered>
bool newTimeOf(size_t at, Lowered lowered) {
  if (at < 2 || lowered(at - 1) != "to") return false;
  auto joint = lowered(at - 2);  // "moved to", "rescheduled to"
  if (joint.ends_with("ed") && movesATime(joint)) return true;
  bool event = false;
  for (size_t back = 2; back <= std::min<size_t>(at, 6); ++back) {
    auto word = lowered(at - back);
    if (movesATime(word)) return event;
    event = event || eventWord(word);
  }
  return false;
}
// Whether words[at] is an alarm's or a reminder's time, as lowered(i) gives word i: "an alarm
// for seven", "a reminder for 830", "an alarm called gym for five".
template <typename Lowered>
bool alarmFor(size_t at, Lowered lowered) {
  if (at < 2 || lowered(at - 1) != "for") return false;
  for (size_t back = 2; back <= std::min<size_t>(at, 4); ++back) {
    auto word = lowered(at - back);
    if (word == "alarm" || word == "reminder") return true;
    if (numberWord(word) || (!word.empty() && word[0] >= '0' && word[0] <= '9')) return false;
  }
  return false;
}
// Minutes of a time: "oh five", "fifteen", "forty five"; the words it took go to length.
std::optional<int> readMinutes(const Words& words, size_t at, size_t& length);
// The suffix of n written as an ordinal: "st" for 1 and 21, "th" for 11 and 4.
std::string_view ordinalSuffix(int64_t n);
// A number another engine wrote in digits as the word at: "1990", "4th", "21st" (not "1,500",
// "3.5", "4rd" or "012").
std::optional<Spoken> readDigits(const Words& words, size_t at);
// How many words from at are digits said one by one ("nine oh two one oh"): the first a digit,
// later ones digits or "oh".
size_t digitRun(const Words& words, size_t at);

}  // namespace velmora::en
