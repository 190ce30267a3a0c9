// Test support: the recognition engine called directly, the figure our service is held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

// A fresh decoder, one utterance, a hypothesis every 20 ms; the transcript text.
std::string engineAlone(const std::vector<int16_t>& samples);

}  // namespace velmora::testing
