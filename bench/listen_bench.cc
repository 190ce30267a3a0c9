// velmora-listen with a real sound server: start -> ready, start -> first partial,
// stop line -> final line.
#include <nlohmann/json.hpp>
#include <thread>

#include "bench/bench.h"
#include "common/testing/audio_files.h"
#include "common/testing/process.h"
#include "common/testing/sound_server.h"

using namespace velmora::testing;
using velmora::bench::percentile;
using velmora::bench::report;

int main() {
  SoundServer server(ServerKind::kPulseAudio, {});
  std::vector<float> audio;
  for (int16_t s : padded(goForward().samples, 0.3, 0.7)) audio.push_back(s / 32768.0f);
  std::vector<double> ready, partial, final;
  for (int run = 0; run < 5; ++run) {
    Child child(program("velmora-listen"), {"en-US"}, server.clientEnv());
    std::optional<Line> first = child.nextLine(10);
    if (!first) return 1;
    ready.push_back(first->at);
    server.speak(audio);
    double stop = child.elapsed();
    child.write("\n");
    child.wait(10);
    std::vector<Line> lines = child.lines();
    if (lines.size() < 3) return 1;
    partial.push_back(lines[1].at);
    final.push_back(lines.back().at - stop);
  }
  report("start -> ready, real server (median of 5)", percentile(ready, 0.5) * 1e3, "ms");
  report("start -> first partial, speaking from ready (median)", percentile(partial, 0.5) * 1e3,
         "ms");
  report("stop line -> final line (median)", percentile(final, 0.5) * 1e3, "ms");
  report("stop line -> final line (max)", percentile(final, 1.0) * 1e3, "ms");
}
