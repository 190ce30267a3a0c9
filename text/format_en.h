// The English formatter, for every "en" locale.
#pragma once

#include <memory>

#include "text/formatter.h"

namespace velmora {

// american: words another engine writes in British English are spelt as in American English
// ("Mum" is "Mom", "metres" "meters").
std::unique_ptr<TranscriptFormatter> newEnglishFormatter(bool american);

}  // namespace velmora
