// Long runs: an hour of speech through velmora-hear, endless generations, noise.
//   endurance_bench hour | generations | noise | burst
#include <dirent.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "bench/bench.h"
#include "testing/audio_files.h"
#include "testing/memory.h"
#include "testing/process.h"
#include "testing/scripted_program.h"

using namespace velmora::testing;
using velmora::bench::report;
using json = nlohmann::json;

namespace {

// One reading of a running process; two of them are compared to show a leak.
struct Sample {
  long rssKiB;
  long threads;
  long fds;
};

// Reads the process's entries under /proc, so it must be called while the child is still running.
Sample sample(pid_t pid) {
  std::string id = std::to_string(pid);
  long fds = 0;
  if (DIR* dir = opendir(("/proc/" + id + "/fd").c_str())) {
    while (readdir(dir)) ++fds;
    closedir(dir);
  }
  // The listing also holds "." and "..", which are not descriptors. The Threads value is a plain
  // count, not KiB.
  return {residentKiB("VmRSS:", id), residentKiB("Threads:", id), fds - 2};
}

// The early reading is taken after start-up, so that loading does not pass for growth. For threads
// and descriptors the late value is printed in the place of the unit.
void reportRun(const std::string& name, const Sample& early, const Sample& late) {
  report(name + ": RSS early", early.rssKiB / 1024.0, "MiB");
  report(name + ": RSS growth", (late.rssKiB - early.rssKiB) / 1024.0, "MiB");
  report(name + ": threads early -> late", early.threads, "-> " + std::to_string(late.threads));
  report(name + ": descriptors early -> late", early.fds, "-> " + std::to_string(late.fds));
}

// An hour of the LibriVox clips with 2.5 s pauses, written as fast as velmora-hear takes it.
void hour() {
  std::string talk = floatBytes(librivoxWithGaps(2.5));
  // A second is 16000 samples of 4 bytes, 64000 bytes. The extra loop makes up for the rounding
  // down: clips of 70 s give 3600 / 70 = 51, so 52 loops and 3640 s.
  size_t seconds = talk.size() / 64000, loops = 3600 / seconds + 1;
  Child child(program("velmora-hear"), {});
  child.nextLine(10);
  double start = velmora::bench::now();
  Sample early{}, late{};
  std::thread writer([&] {
    for (size_t i = 0; i < loops; ++i) {
      // Counted in audio written, not in clock time: with 52 loops this is at i = 4, after four
      // whole loops. The main thread reads early only after the join, so it needs no lock.
      if (i == loops / 12) early = sample(child.pid());  // five minutes in
      child.write(talk);
    }
  });
  writer.join();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // Taken before the input is closed, since the process may exit after that and its /proc entries
  // would go with it.
  late = sample(child.pid());
  child.closeStdin();  // the end of input waits until the audio read is heard
  child.wait(120);
  // Includes the five second sleep above and the wait for the exit, but not the start-up before
  // the first line.
  double wall = velmora::bench::now() - start;
  size_t utterances = eventValues(child.lines(), "utterance").size();
  reportRun("an hour of speech", early, late);
  report("an hour of speech: wall time", wall, "s");
  report("an hour of speech: utterances (5 a loop of the clips)", static_cast<double>(utterances),
         "of " + std::to_string(5 * loops));
}

// A recognizer that fails at once: velmora-hear restarts recognition without pause.
void generations() {
  // The one step of every task is an error, so no request lasts and the run exercises nothing but
  // restarts.
  json scenario = {{"everyTask", json::parse(R"([{"error":true}])")}};
  Scripted run = runScripted("velmora-hear-scripted", scenario);
  Child& child = *run.child;
  child.nextLine(10);
  // Counts the requests made since the start by reading the trace again from its beginning;
  // callers take the difference of two counts.
  auto generation = [&] {
    std::ifstream in(run.tracePath);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) n += line.starts_with("newRequest");
    return n;
  };
  // Lets start-up pass, so that neither the early reading nor the first count includes it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Sample early = sample(child.pid());
  size_t from = generation();
  double start = velmora::bench::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  size_t to = generation();
  Sample late = sample(child.pid());
  child.closeStdin();
  child.wait(10);
  reportRun("generations", early, late);
  report("generations in 10 s", static_cast<double>(to - from), "");
  report("generations: each restart", (velmora::bench::now() - start) / (to - from) * 1e6, "us");
}

// Ten minutes of a noise, in real time: the utterances are words the recognizer made up.
size_t noiseUtterances(float (*next)(std::mt19937&), double seconds) {
  // The fixed seed gives the same noise on every run, so counts can be compared between runs.
  std::mt19937 random(1);
  // The whole stream is made before the child starts: 600 s are 9,600,000 samples. Generating it
  // therefore cannot disturb the real-time writing.
  std::vector<int16_t> samples(static_cast<size_t>(seconds * 16000));
  for (int16_t& s : samples) s = static_cast<int16_t>(std::lrint(next(random) * 32767));
  Child child(program("velmora-hear"), {});
  child.nextLine(10);
  writeInRealTime(child, floatBytes(samples));
  // Leaves time for the last audio to be heard and its events written before the input ends.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  child.closeStdin();
  child.wait(10);
  return eventValues(child.lines(), "utterance").size();
}

// The distribution keeps nothing between calls; the sequence depends on the generator alone, so
// several threads may call this with their own generators.
float white(std::mt19937& r) { return std::uniform_real_distribution<float>(-0.3f, 0.3f)(r); }

float pink(std::mt19937& r) {  // Paul Kellet's economy filter on white noise
  // The filter's memory must last from sample to sample. It is shared by all callers, so only one
  // thread may run this generator at a time; noise() gives each kind a single thread.
  static float b0 = 0, b1 = 0, b2 = 0;
  float w = std::uniform_real_distribution<float>(-1, 1)(r);
  b0 = 0.99765f * b0 + w * 0.0990460f;
  b1 = 0.96300f * b1 + w * 0.2965164f;
  b2 = 0.57000f * b2 + w * 1.0526913f;
  return 0.05f * (b0 + b1 + b2 + w * 0.1848f);
}

float roomTone(std::mt19937& r) {  // low hum and faint hiss
  // The sample count is the phase of the 60 Hz hum, about 267 samples a cycle. Like the filter
  // state in pink, it allows one thread at a time.
  static size_t t = 0;
  ++t;
  return 0.01f * std::sin(2 * M_PI * 60 * t / 16000.0) +
         std::normal_distribution<float>(0, 0.003f)(r);
}

float bursts(std::mt19937& r) {  // white noise switched on and off every half second
  static size_t t = 0;
  // Samples 0 to 7999 are the quiet half second, peaking at 0.3 * 0.05 = 0.015; samples 8000 to
  // 15999 have the full 0.3, and so on in turn.
  return white(r) * (t++ / 8000 % 2 ? 1.0f : 0.05f);
}

void noise() {
  constexpr double kSeconds = 600;
  std::vector<std::thread> runs;
  const std::pair<const char*, float (*)(std::mt19937&)> kinds[] = {{"white noise (0.3)", white},
                                                                    {"pink noise", pink},
                                                                    {"room tone", roomTone},
                                                                    {"white noise bursts", bursts}};
  // One slot for each entry of kinds. Each thread writes only its own slot and they are read after
  // the joins, so no lock is needed.
  size_t counts[4];
  for (int k = 0; k < 4; ++k) {
    // The four streams run side by side, so the whole takes about ten minutes instead of forty. k
    // is captured by value because the loop goes on changing it.
    runs.emplace_back([&, k] { counts[k] = noiseUtterances(kinds[k].second, kSeconds); });
  }
  for (std::thread& run : runs) run.join();
  for (int k = 0; k < 4; ++k) {
    // The divisor is 10 minutes: 25 utterances are reported as 2.5.
    report(std::string("noise: ") + kinds[k].first + ", utterances a minute",
           counts[k] / (kSeconds / 60), "");
  }
}

// A short loud sound, a pause, then "go forward ten meters": is the command kept?
void burst() {
  std::vector<int16_t> command = goForward().samples;
  for (double length : {0.5, 2.0}) {
    for (float loudness : {0.01f, 0.1f, 0.3f, 1.0f}) {
      // Seeded anew for each case, so bursts of one length are the same noise at different
      // loudness.
      std::mt19937 random(2);
      std::vector<int16_t> stream(static_cast<size_t>(length * 16000));
      for (int16_t& s : stream) {
        s = static_cast<int16_t>(
            std::lrint(std::uniform_real_distribution<float>(-loudness, loudness)(random) * 32767));
      }
      std::vector<int16_t> rest = padded(command, 1.0, 2.5);
      stream.insert(stream.end(), rest.begin(), rest.end());
      Child child(program("velmora-hear"), {});
      child.nextLine(10);
      writeInRealTime(child, floatBytes(stream));
      child.closeStdin();
      child.wait(10);
      bool kept = false, alone = false;
      for (const std::string& text : eventValues(child.lines(), "utterance")) {
        // Looks for part of the command with the number in digits, as the formatter writes it, so
        // words made up from the burst may stand before it. An utterance that is exactly the
        // command sets alone too.
        kept |= text.find("forward 10 meters") != std::string::npos;  // after a word or not
        alone |= text == kGoForwardWritten;
      }
      // to_string gives six decimals, so the cuts turn 0.500000 into "0.5" and 0.010000 into
      // "0.01".
      std::string name = "burst " + std::to_string(length).substr(0, 3) + " s at " +
                         std::to_string(loudness).substr(0, 4);
      report(name + ": command kept, alone (1 = yes)", kept, alone ? "alone" : "");
    }
  }
}

}  // namespace

// Without an argument the generations run, which takes seconds; an unknown name runs nothing.
int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "generations";
  if (what == "hour") hour();
  if (what == "generations") generations();
  if (what == "noise") noise();
  if (what == "burst") burst();
}
