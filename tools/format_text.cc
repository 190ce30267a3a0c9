// format-text [locale]: one line of engine words per line on stdin, its written form on
// stdout (default locale en-US). For benchmarks and for trying the formatter by hand.
#include <iostream>
#include <string>

#include "text/formatter.h"

int main(int argc, char** argv) {
  std::unique_ptr<velmora::TranscriptFormatter> formatter =
      velmora::newFormatter(argc > 1 ? argv[1] : "en-US");
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << formatter->format(line) << '\n';
  }
}
