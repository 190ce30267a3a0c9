// The transcript formatter: any words, or any bytes, format without fault; words give text
// exactly when there are words, and the written text formats to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/formatter.h"

using namespace velmora;

namespace {

// The words the rules look at, so that the fuzzer's bytes reach them.
constexpr const char* kWords[] = {"zero",        "one",        "two",
                                  "three",       "five",       "nine",
                                  "ten",         "twelve",     "nineteen",
                                  "twenty",      "forty",      "ninety",
                                  "hundred",     "thousand",   "million",
                                  "billion",     "first",      "second",
                                  "third",       "tenth",      "twentieth",
                                  "hundredth",   "thousandth", "eighties",
                                  "a",           "and",        "oh",
                                  "point",       "of",         "in",
                                  "at",          "the",        "no",
                                  "plus",        "divided",    "by",
                                  "times",       "channel",    "room",
                                  "minutes",     "dollars",    "dollar",
                                  "cents",       "euros",      "pounds",
                                  "percent",     "o'clock",    "am",
                                  "pm",          "p.m.",       "may",
                                  "march",       "june",       "monday",
                                  "christmas",   "new",        "york",
                                  "john",        "john's",     "call",
                                  "china",       "to",         "i",
                                  "i'm",         "youtube",    "tv",
                                  "seven",       "four",       "since",
                                  "year",        "x",          "",
                                  "twenty-one",  "São",        "1,500",
                                  "$4.50",       "Go",         "4th",
                                  "21st",        "1990",       "2026",
                                  "July",        "May",        "message",
                                  "grace",       "mom",        "my",
                                  "so",          "street",     "oven",
                                  "degrees",     "up",         "volume",
                                  "way",         "from",       "over",
                                  "is",          "fifth",      "avenue",
                                  "mom's",       "hi",         "thanksgiving",
                                  "mic",         "on",         "every",
                                  "month",       "will",       "past",
                                  "400",         "25",         "between",
                                  "won",         "score",      "us",
                                  "5000",        "miles",      "capital",
                                  "turkey",      "half",       "quarter",
                                  "eleven",      "dot",        "com",
                                  "gmail",       "co",         "uk",
                                  "corner",      "route",      "John@gmail.com",
                                  "youtube.com", "email",      "noon",
                                  "dad",         "until",      "home",
                                  "or",          "cups",       "terminal",
                                  "1250",        "market",     "alarm",
                                  "for",         "move",       "meeting",
                                  "squared",     "power",      "the",
                                  "pressure",    "over",       "a",
                                  "billion",     "thousand",   "fifth",
                                  "street",      "uncle",      "doctor",
                                  "bill",        "mia",        "Mia",
                                  "A",           "Mum",        "metres",
                                  "mum's",       "seat",       "gate",
                                  "b",           "be",         "c.",
                                  "changed",     "weigh",      "sixty",
                                  "out",         "roast",      "size",
                                  "phone",       "king",       "de",
                                  "row",         "level",      "fifty",
                                  "mike's",      "apartment",  "heater",
                                  "number",      "let",        "happy",
                                  "double",      "triple",     "it",
                                  "batteries"};
// A byte picks its word by remainder, so an entry past the 256th could not be reached. There are
// 190 now: byte 189 is "batteries", and bytes 190 to 255 wrap round to the first 66 words.
// Inserting or reordering words changes what a saved input means.
constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);

// Gives one word for each byte, in input order: bytes 0, 12 and 191 give "zero hundred one". The
// table's empty string, at 71, counts as a word too and makes uneven spacing: 0, 71, 1 give two
// spaces between "zero" and "one", and 0, 71 leave a space at the end.
std::string wordsOf(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // Tests the text and not the index, so empty words at the front add no space: bytes 71, 71
    // give an empty string.
    if (!text.empty()) text += ' ';
    text += kWords[data[i] % kCount];
  }
  return text;
}

// An empty text and one of spaces alone both count as having no words. Only the space is taken as
// blank, which is enough because no table entry holds other white space.
bool hasWord(const std::string& text) { return text.find_first_not_of(' ') != std::string::npos; }

}  // namespace

// The first byte chooses the mode and the rest is the content. An even one goes through the table,
// so 0, 9, 1 formats "twenty one"; an odd one hands the rest over unchanged. A broken rule ends in
// abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and shared by every later input, so any state it kept would carry over
  // from one input to the next.
  static const std::unique_ptr<TranscriptFormatter> english = newFormatter("en-US");
  // The mode byte must exist before it is read, and size - 1 would wrap round to a huge length. A
  // single byte passes and gives an empty text in either mode.
  if (size == 0) return 0;
  if (data[0] & 1) {  // any bytes
    // The length goes along because the bytes have no terminator and may include zeros. The result
    // is not looked at: here only a crash or a sanitizer's report counts as failure.
    english->format(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  std::string words = wordsOf(data + 1, size - 1);
  std::string written = english->format(words);
  // The two sides being equal is the failure: both true means that words were lost, both false
  // that text came from nothing.
  if (written.empty() == hasWord(words)) std::abort();
  // A second pass must find nothing left to change, so no rule may rewrite what a rule has
  // written. Finished forms in the table, such as "1,500" and "4th", put written text among spoken
  // words in the first pass too.
  if (english->format(written) != written) std::abort();
  return 0;
}
