// The English formatter, for every "en" locale.
#pragma once

#include <memory>

#include "real/formatter.h"

namespace velmora {

std::unique_ptr<TranscriptFormatter> newEnglishFormatter();

}  // namespace velmora
