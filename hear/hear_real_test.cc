// velmora-hear with the real recognizer on LibriVox recordings written in real time.
#include <gtest/gtest.h>

#include <thread>

#include "testing/audio_files.h"
#include "testing/engine.h"
#include "testing/load.h"
#include "testing/memory.h"
#include "testing/process.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

// The five clips, each followed by gap seconds of silence, written in real time in pieces of
// piece bytes. Returns the utterances.
std::vector<std::string> utterances(size_t piece, double gap = 2.5) {
  Child child(program("velmora-hear"), {});
  EXPECT_EQ(child.nextLine(10)->text, R"({"ready":true})");
  writeInRealTime(child, floatBytes(librivoxWithGaps(gap)), piece);
  // Room for the last cut: the end of input drops a pending transcript.
  pause(2);
  child.closeStdin();
  EXPECT_EQ(child.wait(20), 0);
  EXPECT_EQ(child.err(), "");
  return eventValues(child.lines(), "utterance");
}

double engineErrorRate() {
  std::vector<std::string> engine;
  for (const Clip& clip : librivox()) engine.push_back(engineAlone(clip.samples));
  return wordErrorRate(engine, librivoxTranscripts());
}

TEST(HearReal, FiveUtterancesNoWorseThanTheEngine) {
  std::vector<std::string> ours = utterances(320 * 4);
  ASSERT_EQ(ours.size(), 5u);
  double mine = wordErrorRate(ours, librivoxTranscripts()), engine = engineErrorRate();
  EXPECT_LE(mine, engine + 1e-9) << "ours " << mine << " engine " << engine;
}

TEST(HearReal, SevenBytePiecesGiveTheSameUtterances) {
  std::vector<std::string> whole, odd;  // two programs side by side
  std::thread pieces([&] { odd = utterances(7); });
  whole = utterances(320 * 4);
  pieces.join();
  EXPECT_EQ(odd, whole);
}

// A spinning process on every core, as on a desktop whose assistant runs a language model:
// the recognizer falls behind, and must still hear every word before any cut. The pauses
// between the clips are long enough for it to catch up on two cores.
TEST(HearLoad, FullCpuLoadKeepsEveryUtterance) {
  constexpr double kGap = 4;
  double unloaded = wordErrorRate(utterances(320 * 4, kGap), librivoxTranscripts());
  Child child(program("velmora-hear"), {});
  ASSERT_EQ(child.nextLine(10)->text, R"({"ready":true})");
  {
    CpuLoad load(1, 600);
    writeInRealTime(child, floatBytes(librivoxWithGaps(kGap)));
    // Time to catch up, with stdin open: the end of input drops a pending transcript.
    for (int i = 0; i < 120 && eventValues(child.lines(), "utterance").size() < 5; ++i) {
      pause(0.5);
    }
  }
  child.closeStdin();
  EXPECT_EQ(child.wait(20), 0);
  std::vector<std::string> ours = eventValues(child.lines(), "utterance");
  std::string all;
  for (const std::string& text : ours) all += "\n  " + text;
  ASSERT_EQ(ours.size(), 5u) << all;
  double loaded = wordErrorRate(ours, librivoxTranscripts());
  RecordProperty("wer", std::to_string(loaded));
  EXPECT_LE(loaded, unloaded + 0.04) << "loaded " << loaded << ", unloaded " << unloaded;
}

// Endless input faster than any recognizer: the reader waits, memory stays bounded.
TEST(HearLoad, EndlessZerosKeepMemoryBounded) {
  Child child(program("velmora-hear"), {});
  ASSERT_EQ(child.nextLine(10)->text, R"({"ready":true})");
  std::thread writer([&] {
    std::string zeros(1 << 16, '\0');
    while (child.write(zeros)) {
    }
  });
  std::string pid = std::to_string(child.pid());
  pause(3);  // the model has loaded
  long start = residentKiB("VmRSS:", pid);
  pause(6);
  long peak = residentKiB("VmHWM:", pid);
  EXPECT_EQ(child.wait(0), -1) << "ended on its own";
  writer.join();
  EXPECT_LT(peak - start, 20 * 1024) << "KiB at 3 s " << start << ", peak " << peak;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(peak, 150 * 1024);
#endif
}

}  // namespace
}  // namespace velmora::testing
