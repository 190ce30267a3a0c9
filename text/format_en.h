// The English formatter, for every "en" locale.
#pragma once

#include <memory>

#include "text/formatter.h"

namespace velmora {

std::unique_ptr<TranscriptFormatter> newEnglishFormatter();

}  // namespace velmora
