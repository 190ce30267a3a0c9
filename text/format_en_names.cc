#include "text/format_en_names.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/tznames.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "base/text.h"

namespace velmora::en {
namespace {

struct NameSpelling {
  const char* lower;
  const char* written;
};
#include "text/en_names.inc"

// Names of several words that neither ICU nor the word list carries.
constexpr NameSpelling kPhrases[] = {
    {"new jersey", "New Jersey"},
    {"new hampshire", "New Hampshire"},
    {"new mexico", "New Mexico"},
    {"north carolina", "North Carolina"},
    {"south carolina", "South Carolina"},
    {"north dakota", "North Dakota"},
    {"south dakota", "South Dakota"},
    {"west virginia", "West Virginia"},
    {"rhode island", "Rhode Island"},
    {"san francisco", "San Francisco"},
    {"las vegas", "Las Vegas"},
    {"san diego", "San Diego"},
    {"new orleans", "New Orleans"},
    {"salt lake city", "Salt Lake City"},
    {"new york city", "New York City"},
    {"new year's day", "New Year's Day"},
    {"new year's eve", "New Year's Eve"},
    {"christmas eve", "Christmas Eve"},
    {"christmas day", "Christmas Day"},
    {"valentine's day", "Valentine's Day"},
    {"mother's day", "Mother's Day"},
    {"father's day", "Father's Day"},
    {"labor day", "Labor Day"},
    {"memorial day", "Memorial Day"},
    {"independence day", "Independence Day"},
    {"saint patrick's day", "Saint Patrick's Day"},
    {"good friday", "Good Friday"},
    {"black friday", "Black Friday"},
    {"world cup", "World Cup"},
    {"super bowl", "Super Bowl"},
    {"world series", "World Series"},
    {"world war one", "World War I"},
    {"world war two", "World War II"},
    {"eiffel tower", "Eiffel Tower"},
    {"mount everest", "Mount Everest"},
    {"mount rushmore", "Mount Rushmore"},
    {"grand canyon", "Grand Canyon"},
    {"niagara falls", "Niagara Falls"},
    {"statue of liberty", "Statue of Liberty"},
    {"golden gate bridge", "Golden Gate Bridge"},
    {"empire state building", "Empire State Building"},
    {"great wall of china", "Great Wall of China"},
    {"big ben", "Big Ben"},
    {"central park", "Central Park"},
    {"times square", "Times Square"},
    {"pacific ocean", "Pacific Ocean"},
    {"atlantic ocean", "Atlantic Ocean"},
    {"indian ocean", "Indian Ocean"},
    {"arctic ocean", "Arctic Ocean"},
    {"tour de france", "Tour de France"},
    {"declaration of independence", "Declaration of Independence"},
    {"happy new year", "Happy New Year"},
    {"premier league", "Premier League"},
    {"union square", "Union Square"},
    {"nobel peace prize", "Nobel Peace Prize"},
    {"nobel prize", "Nobel Prize"},
};

// What a family calls its own, a name where a name goes: "call mom", "a present for dad",
// "dinner with grandma", "mom and dad", "happy birthday mom"; but "my mom", "a new dad",
// "soccer moms".
constexpr NameSpelling kFamilyNames[] = {
    {"mom", "Mom"},         {"dad", "Dad"},       {"mum", "Mum"},
    {"mommy", "Mommy"},     {"daddy", "Daddy"},   {"grandma", "Grandma"},
    {"grandpa", "Grandpa"}, {"granny", "Granny"}, {"nana", "Nana"},
};
constexpr std::string_view kBeforeFamily[] = {
    "call",  "text",   "message", "email",       "tell",      "ask",      "remind",  "invite",
    "meet",  "ping",   "for",     "from",        "with",      "to",       "and",     "hi",
    "hey",   "love",   "thank",   "miss",        "visit",     "see",      "help",    "told",
    "asked", "called", "texted",  "thanks",      "you",       "birthday", "morning", "night",
    "bye",   "hello",  "dear",    "anniversary", "christmas", "let"};
// Before "grandma's" and the like where it names someone: "see you at Grandma's", "the car is
// Mom's"; not "my mom's car".
constexpr std::string_view kBeforeFamilyPossessive[] = {"at", "to", "in", "by", "is", "was"};

// Also common words in the word list, but names wherever said: "see you on Thanksgiving"; "two
// forms of ID" (the id of the mind is no assistant's word); "how far is Mars", "my ETA", "the UV
// index".
constexpr NameSpelling kAlwaysNames[] = {
    {"thanksgiving", "Thanksgiving"}, {"id", "ID"}, {"mars", "Mars"}, {"eta", "ETA"}, {"uv", "UV"}};
// Names the word list spells as another's: "Mia", not "MIA" (missing in action); "Wi-Fi" as its
// owners spell it; "HDMI", which it lacks.
constexpr NameSpelling kRespelled[] = {
    {"mia", "Mia"}, {"sam", "Sam"}, {"wifi", "Wi-Fi"}, {"hdmi", "HDMI"}};
// Words an engine writes for a name said where a name goes: "text mic that I'm late".
constexpr NameSpelling kHeardAsWords[] = {{"mic", "Mike"}};
// Surnames that are common words, which the word list lacks as names: "stephen king".
constexpr NameSpelling kSurnames[] = {{"king", "King"}};
// Names in the word list that a speaker says as words: the "com" of "dot com", the "de" of
// "tour de france" (no one says Delaware's "DE").
constexpr std::string_view kNeverNames[] = {"com", "de"};

// "the it department": no pronoun follows these.
constexpr std::string_view kBeforeIT[] = {"the", "our", "your", "their", "an"};
// The words before a name that make a common word one: "call will", "in china", "in may".
constexpr std::string_view kPersonCues[] = {
    "call",  "text", "message", "email", "tell", "ask",   "remind", "invite", "meet",
    "phone", "dial", "ping",    "hi",    "hey",  "hello", "dear",   "thanks", "bye"};
// Before a cue that is a thing's: "the phone bill", "my call will".
constexpr std::string_view kDeterminers[] = {"the", "a",   "an",    "my",   "your", "his",  "her",
                                             "our", "its", "their", "this", "that", "every"};
// "send a message to will", "talk to grace": before "to", words that make what follows a person.
constexpr std::string_view kBeforeToAPerson[] = {
    "message", "email", "text",  "note",  "letter", "card",   "reply",   "invitation", "talk",
    "talking", "speak", "write", "wrote", "say",    "hi",     "hello",   "goodbye",    "send",
    "sent",    "it",    "them",  "mail",  "gift",   "thanks", "dollars", "bucks"};
// "a message from tom", "twenty dollars from tom": before "from", words that make what follows
// a person.
constexpr std::string_view kBeforeFromAPerson[] = {
    "message", "messages", "email", "emails", "text",   "texts",   "call",  "calls",
    "letter",  "card",     "gift",  "note",   "invite", "dollars", "bucks", "voicemail"};
// "lunch with mark": before "with", words that make what follows a person.
constexpr std::string_view kBeforeWithAPerson[] = {
    "meeting", "lunch", "dinner", "breakfast", "coffee",    "drinks",     "call",
    "chat",    "date",  "game",   "walk",      "interview", "appointment"};
// "uncle bill", "professor frank": a title before a name, but not before a verb ("the doctor
// will see you", "my aunt may come").
constexpr std::string_view kTitles[] = {"uncle",   "aunt",    "auntie",    "cousin",
                                        "grandma", "grandpa", "mister",    "missus",
                                        "coach",   "officer", "professor", "doctor"};
constexpr std::string_view kPlaceCues[] = {"in",       "to",       "from",  "visit",
                                           "visiting", "near",     "into",  "speak",
                                           "speaks",   "speaking", "learn", "translate"};
// "the capital of turkey", but "a slice of turkey": before "of", words that make what follows a
// place.
constexpr std::string_view kBeforeOfAPlace[] = {
    "capital", "population", "president", "king",     "queen",    "emperor", "flag",
    "map",     "history",    "people",    "currency", "language", "coast",   "government",
    "economy", "embassy",    "republic",  "minister", "anthem",   "north",   "south",
    "east",    "west",       "center",    "centre",   "cities",   "city"};
constexpr std::string_view kMonthCues[] = {"in",   "of",     "since",  "until", "till",
                                           "next", "last",   "this",   "early", "late",
                                           "mid",  "during", "through"};

template <size_t n>
bool cued(const std::string_view (&cues)[n], const Words& words, size_t at) {
  return at > 0 && std::find(cues, cues + n, words[at - 1]) != cues + n;
}

// A cue to a person but for a thing's name: "phone bill", but "the phone bill".
bool personCue(const Words& words, size_t at) {
  return cued(kPersonCues, words, at) && !cued(kDeterminers, words, at - 1);
}

// After joint, itself after one of cues: "message to", "lunch with".
template <size_t n>
bool cuedThrough(const std::string_view (&cues)[n], std::string_view joint, const Words& words,
                 size_t at) {
  return at > 1 && words[at - 1] == joint && cued(cues, words, at - 1);
}

// ICU's names as the engine would say them: "São Paulo" -> "sao paulo"; empty for names with
// marks the engine never says ("Bosnia & Herzegovina", "St. Kitts").
std::string spokenKey(const icu::UnicodeString& name, icu::Transliterator& toAscii) {
  icu::UnicodeString key(name);
  toAscii.transliterate(key);
  std::string out = toUtf8(key);
  for (char c : out) {
    if (!(c >= 'a' && c <= 'z') && c != ' ' && c != '\'') return "";
  }
  return out;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = 0, space; at < text.size(); at = space + 1) {
    space = text.find(' ', at);
    if (space == std::string::npos) space = text.size();
    if (space > at) words.push_back(text.substr(at, space - at));
  }
  return words;
}

bool acronym(const std::string& written) {
  return written.size() >= 2 &&
         std::all_of(written.begin(), written.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

Names::Names() {
  for (const NameSpelling& n : kEnNames) always_.emplace(n.lower, n.written);
  for (const NameSpelling& n : kEnTitleTwins) twins_.emplace(n.lower, n.written);
  for (const NameSpelling& n : kFamilyNames) family_.emplace(n.lower, n.written);
  for (const NameSpelling& n : kHeardAsWords) twins_.emplace(n.lower, n.written);
  for (const NameSpelling& n : kSurnames) twins_.emplace(n.lower, n.written);
  for (const NameSpelling& n : kAlwaysNames) {
    twins_.erase(std::string(n.lower));
    always_.emplace(n.lower, n.written);
  }
  for (const NameSpelling& n : kRespelled) always_[n.lower] = n.written;
  for (std::string_view word : kNeverNames) always_.erase(std::string(word));
  for (const NameSpelling& n : kPhrases) addName(n.lower, n.written, false);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> toAscii(
      icu::Transliterator::createInstance("Any-Latin; Latin-ASCII; Lower", UTRANS_FORWARD, status));
  const icu::Locale& english = icu::Locale::getEnglish();
  std::vector<std::pair<icu::UnicodeString, bool>> icuNames;
  for (const char* const* c = icu::Locale::getISOCountries(); *c; ++c) {
    icu::UnicodeString name;
    icuNames.emplace_back(icu::Locale("", *c).getDisplayCountry(english, name), false);
  }
  for (const char* const* l = icu::Locale::getISOLanguages(); *l; ++l) {
    icu::UnicodeString name;
    icuNames.emplace_back(icu::Locale(*l).getDisplayLanguage(english, name), false);
  }
  icu::DateFormatSymbols symbols(english, status);
  int32_t count = 0;
  const icu::UnicodeString* months = symbols.getMonths(count);
  for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) icuNames.emplace_back(months[i], true);
  const icu::UnicodeString* days = symbols.getWeekdays(count);
  for (int32_t i = 1; U_SUCCESS(status) && i < count; ++i) icuNames.emplace_back(days[i], false);
  std::unique_ptr<icu::TimeZoneNames> zones(icu::TimeZoneNames::createInstance(english, status));
  std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
  for (const icu::UnicodeString* id; U_SUCCESS(status) && (id = ids->snext(status));) {
    icu::UnicodeString city;
    zones->getExemplarLocationName(*id, city);
    if (!city.isBogus()) icuNames.emplace_back(city, false);
  }
  for (auto& [name, month] : icuNames) {
    std::string key = toAscii ? spokenKey(name, *toAscii) : "";
    if (!key.empty()) addName(key, toUtf8(name), month);
  }
  for (auto& [first, list] : phrases_) {
    std::stable_sort(list.begin(), list.end(), [](const Phrase& a, const Phrase& b) {
      return a.words.size() > b.words.size();
    });
  }
}

// key: the name as the engine says it; a name of several words goes to phrases_, sorted once
// all are in.
void Names::addName(const std::string& key, const std::string& written, bool month) {
  std::vector<std::string> words = split(key);
  if (words.empty()) return;
  if (month) months_.emplace(key, written);
  if (words.size() > 1) {
    phrases_[words[0]].push_back({{words.begin() + 1, words.end()}, written});
    return;
  }
  // A single word only where the word list agrees that it is a name: ICU also lists names
  // that are common words ("Ewe", "Slave").
  if (auto twin = twins_.find(key); twin != twins_.end()) {
    places_.emplace(key, written);
  } else if (auto name = always_.find(key); name != always_.end()) {
    name->second = written;
  }
}

std::optional<Names::Found> Names::at(const Words& words, size_t at) const {
  if (at >= words.size()) return std::nullopt;
  if (std::optional<Found> phrase = phraseAt(words, at)) return phrase;
  std::string_view word = words[at];
  if (std::optional<std::string> single = singleAt(words, at)) return Found{*single, 1};
  // A name's possessive, read in the words before it: "john's", "doctor smith's".
  if (word.size() > 2 && word.ends_with("'s")) {
    Words base(words.begin(), words.begin() + static_cast<ptrdiff_t>(at) + 1);
    base[at] = word.substr(0, word.size() - 2);
    if (std::optional<std::string> name = singleAt(base, at)) return Found{*name + "'s", 1};
    // Someone's place: "the party is at mike's".
    auto twin = twins_.find(base[at]);
    if (twin != twins_.end() && cued(kBeforeFamilyPossessive, words, at)) {
      return Found{twin->second + "'s", 1};
    }
    auto family = family_.find(base[at]);
    if (family != family_.end() && (at == 0 || cued(kBeforeFamilyPossessive, words, at))) {
      return Found{family->second + "'s", 1};
    }
  }
  return std::nullopt;
}

std::optional<Names::Found> Names::phraseAt(const Words& words, size_t at) const {
  auto list = phrases_.find(words[at]);
  if (list == phrases_.end()) return std::nullopt;
  for (const Phrase& p : list->second) {
    if (at + p.words.size() >= words.size()) continue;
    if (std::equal(p.words.begin(), p.words.end(), words.begin() + at + 1)) {
      return Found{p.written, p.words.size() + 1};
    }
  }
  return std::nullopt;
}

std::optional<std::string> Names::singleAt(const Words& words, size_t at, int depth) const {
  std::string_view word = words[at];
  if (word == "i" || word.starts_with("i'")) return "I" + std::string(word.substr(1));
  if (word == "it" && cued(kBeforeIT, words, at)) return "IT";
  if (auto found = always_.find(word); found != always_.end()) return found->second;
  if (std::optional<std::string> month = monthAt(words, at)) return month;
  if (auto found = places_.find(word); found != places_.end()) {
    if (cued(kPlaceCues, words, at) || cuedThrough(kBeforeOfAPlace, "of", words, at)) {
      return found->second;
    }
  }
  if (auto found = family_.find(word); found != family_.end()) {
    // After another and "and", as that one is: "call Mom and Dad", "call my mom and dad".
    if (at > 1 && words[at - 1] == "and" && family_.count(words[at - 2]) && depth < 3) {
      return singleAt(words, at - 2, depth + 1) ? std::optional(found->second) : std::nullopt;
    }
    if (cued(kBeforeFamily, words, at)) return found->second;
  }
  // After a cue, or after a name as a surname is: "call will", "taylor swift", "call john
  // smith" (a few names back at most; not after an acronym, "3 PM john", nor after "I", "I
  // will").
  if (auto found = twins_.find(word); found != twins_.end()) {
    std::optional<std::string> before =
        at > 0 && depth < 3 ? singleAt(words, at - 1, depth + 1) : std::nullopt;
    bool cue = personCue(words, at) || cuedThrough(kBeforeToAPerson, "to", words, at) ||
               cuedThrough(kBeforeWithAPerson, "with", words, at) ||
               cuedThrough(kBeforeFromAPerson, "from", words, at);
    bool titled = cued(kTitles, words, at) && word != "will" && word != "may";
    bool afterI = at > 0 && (words[at - 1] == "i" || words[at - 1].starts_with("i'"));
    if (cue || titled || (before && !acronym(*before) && !afterI)) {
      return found->second;
    }
  }
  return std::nullopt;
}

bool Names::family(std::string_view word) {
  return std::any_of(std::begin(kFamilyNames), std::end(kFamilyNames),
                     [word](const NameSpelling& n) { return word == n.lower; });
}

bool Names::title(std::string_view word) {
  return std::find(std::begin(kTitles), std::end(kTitles), word) != std::end(kTitles);
}

std::optional<std::string> Names::monthAt(const Words& words, size_t at) const {
  if (at >= words.size()) return std::nullopt;
  auto found = months_.find(words[at]);
  if (found == months_.end()) return std::nullopt;
  // "may", "march" and "august" are also common words: months before a day or a year.
  if (!twins_.count(words[at]) || cued(kMonthCues, words, at)) return found->second;
  std::optional<Spoken> next = readNumber(words, at + 1);
  if (next && (next->ordinal || next->value >= 10)) return found->second;
  std::optional<Spoken> day = readDigits(words, at + 1);  // "may 21st" as written
  if (day && day->ordinal) return found->second;
  return std::nullopt;
}

}  // namespace velmora::en
