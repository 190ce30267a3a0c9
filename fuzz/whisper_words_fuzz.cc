// whisper's text made into words: any text the model writes, or any bytes, give single-spaced
// words without fault, which our formatter takes; the loop and restart rules keep only words
// that were there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "speech/whisper/transcript.h"
#include "text/formatter.h"

using namespace velmora;

namespace {

// Pieces of whisper's writing that the rules look at, so that the fuzzer's bytes reach them.
constexpr const char* kPieces[] = {" at",       " for",        " alarm",
                                   " reminder", " by",         " 5.30",
                                   " 645",      " 10",         " 15",
                                   " 15.",      " 05",         " 1130",
                                   " 500",      " 7",          " p.m.",
                                   " a.m.",     " 2pm",        " PM",
                                   " 555",      " 867-5309",   " 4-1,",
                                   " 5-5-5",    " (415)",      " 1-800",
                                   " 2020",     " percent",    " tomorrow",
                                   " on",       " March",      " May",
                                   " 3",        " 3rd",        " [BLANK_AUDIO]",
                                   " (music)",  " *sigh*",     " Go",
                                   " go",       " Go for",     " 1,",
                                   ".",         ",",           "?",
                                   " I'm",      " Thank you.", " you",
                                   " -",        " th-th-th",   " '",
                                   "(",         "*",           "[",
                                   " km",       " 3GB",        " 20°C",
                                   " a",        " 4155550199", " 2500000",
                                   " 24",       " seven",      " 3.0.0.0.0.0",
                                   " 24-7",     " 3-30",       " moved to",
                                   " leave",    " so",         " Bake",
                                   " Main",     " Street",     " volume",
                                   " up",       " to",         " £3",
                                   " £1,500.",  " Dr.",        " Patel",
                                   " 5th",      " Avenue",     " GameStar",
                                   " December", " my",         " meeting",
                                   " 630",      " 2-thirds",   " and",
                                   " 400",      " 25",         " between",
                                   " 5000",     " miles",      " $1200",
                                   " 1/2",      " 2/3.",       " 50/50",
                                   " 2000",     " km/s",       " John@gmail.com",
                                   " at",       " gmail.com",  " dot",
                                   " 645m",     " Happy",      " Birthday",
                                   " Friday",   " 13th,",      " 25-30",
                                   " Move",     " lunch",      " Thank",
                                   " You",      " Good",       " Morning",
                                   " My",       " Brother",    " Bill",
                                   " Electric", " Landing",    " room",
                                   " 4-12",     " what's",     " 300-127",
                                   " squared",  " power",      " of",
                                   " pressure", " 120/80",     " a billion",
                                   " Uncle",    " Mia",        " called",
                                   " code",     " 4-7-29-1",   " 6.7.8.9",
                                   " number",   " is",         " order",
                                   " ends in",  " Yes",        " Plumber",
                                   " o",        " clock",      " ID",
                                   " Country",  " Music",      " $49.00",
                                   " 10,",      " 30.",        " Doctor's",
                                   " Focus",    " Time",       " be",
                                   " 12",       " Seat",       " 22A",
                                   " 739,",     " Mom",        " Dinner"};
// There are 156 pieces, so a byte can reach each of them, and bytes 156 to 255 come round to the
// first 100. A piece added at the end changes only what bytes from 156 up mean in saved inputs;
// one added in the middle shifts those after it as well.
constexpr size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);

// Adds no separator: a piece with a leading space starts a new word, and one without, such as "."
// or "(", sticks to what came before. Bytes 5, 39 give " 5.30." and bytes 0, 2 give " at alarm",
// whose leading space whisperWords has to drop.
std::string textOf(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kPieces[data[i] % kCount];
  return text;
}

// Refuses two spaces in a row and a space at either end; tabs and line feeds are not looked at. An
// empty string passes, and is tested before front and back, which are undefined on it.
bool singleSpaced(const std::string& words) {
  return words.find("  ") == std::string::npos &&
         (words.empty() || (words.front() != ' ' && words.back() != ' '));
}

}  // namespace

// The two low bits of the first byte are separate switches, so both kinds of text meet both values
// of the flag. Bytes 2, 0, 2 run " at alarm" with the flag true, and a first byte of 3 runs raw
// bytes with it true.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<TranscriptFormatter> english = newFormatter("en-US");
  // Without a first byte there are no switches to read, and size - 1 would wrap round. One byte
  // alone is a valid input: it runs the whole chain on an empty text.
  if (size == 0) return 0;
  // Raw bytes are not let off the checks below: the spacing rule has to hold for them as well,
  // including zeros and broken UTF-8.
  std::string text = data[0] & 1 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                 : textOf(data + 1, size - 1);
  std::string words = whisperWords(text, (data[0] & 2) != 0);
  // The order matters: the restart rule sees the text after loops have been taken out, not the
  // words as they came.
  std::string kept = withoutRestart(withoutLoops(words));
  // Both stages are checked, since removing words could leave a double space or one at an end.
  // Sizes are in bytes and equal sizes pass, so text with nothing to remove may come through
  // unchanged.
  if (!singleSpaced(words) || !singleSpaced(kept) || kept.size() > words.size()) std::abort();
  // The formatter gets the text left by both rules, which may be empty. Its result is dropped, so
  // this step can fail only by crashing or by a sanitizer's report.
  english->format(kept);
  return 0;
}
