// Test support: continuous speech in one request, for memory checks of any length.
#pragma once

#include <cstddef>

namespace velmora::testing {

struct Soak {
  bool finished = false;  // the task gave its final result
  size_t words = 0;       // in the final transcript
  long earlyKiB = 0;      // this process's RSS once `early` seconds were decoded
  long lateKiB = 0;       // and at the end
  double wallSeconds = 0;
};

// Feeds seconds of the LibriVox clips, looped without gaps, to one PocketSphinx request as fast
// as it decodes them (never more than 2 s ahead), so the run needs no particular speed.
Soak continuousSpeech(double seconds, double early);

}  // namespace velmora::testing
