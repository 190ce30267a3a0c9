// Ten minutes of continuous speech in one request, decoded as fast as the engine goes.
#include "bench/bench.h"
#include "testing/soak.h"

using velmora::bench::report;

int main() {
  velmora::testing::Soak soak = velmora::testing::continuousSpeech(600, 180);
  report("ten minutes of speech: final result (1 = yes)", soak.finished, "");
  report("words in the transcript", static_cast<double>(soak.words), "");
  report("RSS at 3 min of audio", soak.earlyKiB / 1024.0, "MiB");
  report("RSS growth, 3 → 10 min", (soak.lateKiB - soak.earlyKiB) / 1024.0, "MiB");
  report("decoding speed", 600 / soak.wallSeconds, "× real time");
  return soak.finished ? 0 : 1;
}
