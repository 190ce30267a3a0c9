// velmora-listen with real sound servers: start -> ready, start -> first partial, stop line ->
// final line, and quick stops at random moments across the capture start.
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "bench/bench.h"
#include "testing/audio_files.h"
#include "testing/load.h"
#include "testing/process.h"
#include "testing/sound_server.h"

using namespace velmora::testing;
using velmora::bench::percentile;
using velmora::bench::report;

namespace {

// Makes five dictations one after another. It returns false if a child prints nothing within 10 s
// or leaves fewer than three lines, and main then exits with 1.
bool dictations(SoundServer& server, const std::string& name) {
  std::vector<float> audio;
  // Dividing by 32768 puts the 16-bit range into [-1, 1): -32768 becomes -1.0 and 16384 becomes
  // 0.5.
  for (int16_t s : padded(goForward().samples, 0.3, 0.7)) audio.push_back(s / 32768.0f);
  std::vector<double> ready, partial, final;
  for (int run = 0; run < 5; ++run) {
    Child child(program("velmora-listen"), {"en-US"}, server.clientEnv());
    std::optional<Line> first = child.nextLine(10);
    if (!first) return false;
    ready.push_back(first->at);
    server.speak(audio);
    // Read before the newline is written, so that the time to the final line includes the write.
    // It shares its clock with Line::at, which makes the subtraction below valid.
    double stop = child.elapsed();
    child.write("\n");
    child.wait(10);
    std::vector<Line> lines = child.lines();
    // Needs the ready line, a partial and the final. With only two lines, lines[1] would be the
    // final and pass for the first partial.
    if (lines.size() < 3) return false;
    partial.push_back(lines[1].at);
    final.push_back(lines.back().at - stop);
  }
  report(name + ": start -> ready (median of 5)", percentile(ready, 0.5) * 1e3, "ms");
  report(name + ": start -> first partial, speaking from ready", percentile(partial, 0.5) * 1e3,
         "ms");
  report(name + ": stop line -> final line (median)", percentile(final, 0.5) * 1e3, "ms");
  report(name + ": stop line -> final line (max)", percentile(final, 1.0) * 1e3, "ms");
  return true;
}

// Stops 0 to 100 ms after the start, by a line or the end of input.
void quickStops(SoundServer& server, const std::string& name, int runs) {
  // The fixed seed, set anew in each call, gives both servers the same sequence of delays.
  std::mt19937 random(5);
  int hangs = 0, crashes = 0, wrong = 0;
  std::vector<double> toFinal;
  for (int run = 0; run < runs; ++run) {
    Child child(program("velmora-listen"), {"en-US"}, server.clientEnv());
    std::this_thread::sleep_for(
        std::chrono::duration<double>(std::uniform_real_distribution<double>(0, 0.1)(random)));
    double stop = child.elapsed();
    // Even runs close the input and odd runs write a line. The comma expression gives the closing
    // branch a value, as the conditional needs one on both sides.
    run % 2 ? child.write("\n") : (child.closeStdin(), true);
    int status = child.wait(10);
    std::vector<Line> lines = child.lines();
    // A run counts in at most one of the three counters: -1 is a hang, 128 or more a crash, and
    // only the statuses between are checked for a final. A status of 0 without a final line is
    // therefore wrong, while 139 is a crash whatever was printed.
    hangs += status == -1;
    crashes += status >= 128;
    bool one = !lines.empty() && lines.back().text.starts_with(R"({"final":)");
    wrong += status >= 0 && status < 128 && !one;
    if (one) toFinal.push_back(lines.back().at - stop);
  }
  report(name + ": quick stops run", runs, "");
  report(name + ": quick stops that hung", hangs, "");
  report(name + ": quick stops that crashed", crashes, "");
  report(name + ": quick stops without one final", wrong, "");
  report(name + ": quick stop -> final (median)", percentile(toFinal, 0.5) * 1e3, "ms");
  report(name + ": quick stop -> final (max)", percentile(toFinal, 1.0) * 1e3, "ms");
}

// Three dictations at once with a spinning process per core, rounds times: complete finals
// against cut ones, and the stop -> final time, which grows with the recognizers' lag.
void atOnceUnderLoad(SoundServer& server, const std::string& name, int rounds) {
  std::vector<float> audio;
  for (int16_t s : padded(goForward().samples, 0.3, 0.7)) audio.push_back(s / 32768.0f);
  int complete = 0, cut = 0;
  std::vector<double> toFinal;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < 3; ++i) {
      children.push_back(std::make_unique<Child>(
          program("velmora-listen"), std::vector<std::string>{"en-US"}, server.clientEnv()));
      // Waits for this child's first line before starting the next, so the starts neither overlap
      // nor run under the load.
      children.back()->nextLine(10);
    }
    // Lives until the end of the round, so it covers both the speech and the waits for the finals,
    // and is gone before the next round starts its children.
    CpuLoad load(1, 120);
    server.speak(audio);
    std::vector<double> stops;
    // All three are told to stop before any is waited for. Waiting inside this loop would let them
    // finish one by one instead of competing for the CPU.
    for (auto& child : children) {
      stops.push_back(child->elapsed());
      child->write("\n");
    }
    for (size_t i = 0; i < children.size(); ++i) {
      children[i]->wait(60);
      std::vector<Line> lines = children[i]->lines();
      // The whole line must match, so a missing word or another spelling counts as cut. So does a
      // child that printed nothing, though it adds no time below.
      bool whole = !lines.empty() && lines.back().text == R"({"final":"Go forward 10 meters"})";
      (whole ? complete : cut) += 1;
      if (!lines.empty()) toFinal.push_back(lines.back().at - stops[i]);
    }
  }
  report(name + ": 3 at once under load, complete finals", complete, "");
  report(name + ": 3 at once under load, cut finals", cut, "");
  report(name + ": 3 at once under load, stop -> final (median)", percentile(toFinal, 0.5), "s");
  report(name + ": 3 at once under load, stop -> final (max)", percentile(toFinal, 1.0), "s");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 150;
  for (ServerKind kind : {ServerKind::kPulseAudio, ServerKind::kPipeWire}) {
    SoundServer server(kind, {});
    // The first server that isn't running or fails its dictations ends the program, so a
    // PulseAudio failure leaves PipeWire unmeasured.
    if (!server.running() || !dictations(server, nameOf(kind))) return 1;
    quickStops(server, nameOf(kind), runs);
    atOnceUnderLoad(server, nameOf(kind), 10);
  }
}
