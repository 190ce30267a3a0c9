// Test support: requests said by a synthetic voice, where no recording has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

// text said by festival's American English voice "slt", or, with an espeak-ng voice name
// ("de"), by espeak-ng at a steady pace, or at wordsPerMinute (its own is 175); 16 kHz mono
// samples.
std::vector<int16_t> said(const std::string& text, const std::string& espeakVoice = "",
                          int wordsPerMinute = 120);

// samples as heard in a living room, its echo and nothing else (sox's reverb).
std::vector<int16_t> echoed(const std::vector<int16_t>& samples);

}  // namespace velmora::testing
