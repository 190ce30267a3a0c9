// format-text [--whisper] [locale]: one line of engine words per line on stdin, its written form
// on stdout (default locale en-US); with --whisper each line is whisper's own text. For
// benchmarks and for trying the formatter by hand.
#include <iostream>
#include <string>

#include "speech/whisper/transcript.h"
#include "text/formatter.h"

int main(int argc, char** argv) {
  bool whisper = argc > 1 && std::string(argv[1]) == "--whisper";
  std::unique_ptr<velmora::TranscriptFormatter> formatter =
      velmora::newFormatter(argc > 1 + whisper ? argv[1 + whisper] : "en-US");
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    if (whisper) line = velmora::whisperWords(line, formatter->capitalises());
    std::cout << formatter->format(line) << '\n';
  }
}
