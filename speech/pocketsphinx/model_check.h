// PocketSphinx's acoustic model definition (mdef), checked before the engine reads it: the
// engine ends the process, or crashes, on a malformed one.
#pragma once

#include <filesystem>

namespace velmora {

// Whether the whole binary model definition is well formed: its header and counts, and every
// index of its context tree, phones and senone sequences within range, ending at the end of
// the file.
bool wellFormedModelDefinition(const std::filesystem::path& mdef);

}  // namespace velmora
