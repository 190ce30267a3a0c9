// velmora-hear with the real recognizer on LibriVox recordings written in real time.
#include <gtest/gtest.h>

#include <thread>

#include "testing/audio_files.h"
#include "testing/engine.h"
#include "testing/load.h"
#include "testing/memory.h"
#include "testing/process.h"
#include "testing/timing.h"
#include "testing/voices.h"

namespace velmora::testing {
namespace {

// The five clips, each followed by gap seconds of silence, written in pieces of piece bytes, in
// real time or as fast as the program reads, then the end of input. Returns the utterances.
std::vector<std::string> utterances(size_t piece, bool realTime, double gap = 2.5) {
  Child child(program("velmora-hear"), {});
  EXPECT_EQ(child.nextLine(10)->text, R"({"ready":true})");
  std::string bytes = floatBytes(librivoxWithGaps(gap));
  if (realTime) {
    writeInRealTime(child, bytes, piece);
  } else {
    for (size_t at = 0; at < bytes.size(); at += piece) child.write(bytes.substr(at, piece));
  }
  child.closeStdin();  // the program ends once it has heard everything
  EXPECT_EQ(child.wait(120), 0);
  EXPECT_EQ(child.err(), "");
  return eventValues(child.lines(), "utterance");
}

std::string listed(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += "\n  " + text;
  return all;
}

double engineErrorRate() {
  std::vector<std::string> engine;
  for (const Clip& clip : librivox()) engine.push_back(engineAlone(clip.samples));
  return wordErrorRate(engine, librivoxTranscripts());
}

TEST(HearReal, LiveStreamFiveUtterancesNoWorseThanTheEngine) {
  std::vector<std::string> ours = utterances(320 * 4, true);
  ASSERT_EQ(ours.size(), 5u) << listed(ours);
  double mine = wordErrorRate(ours, librivoxTranscripts()), engine = engineErrorRate();
  EXPECT_LE(mine, engine + 1e-9) << "ours " << mine << " engine " << engine;
}

// A file written at once: the cuts come at the pauses of the audio, whatever the pace. The
// neural decoder's words may differ where a decode ends a few milliseconds apart (the pieces
// end where they do), never by more than a word or two.
TEST(HearReal, FileAtOnceGivesTheLiveUtterancesInAnyPieces) {
  std::vector<std::string> whole = utterances(1 << 20, false);
  ASSERT_EQ(whole.size(), 5u) << listed(whole);
  double mine = wordErrorRate(whole, librivoxTranscripts()), engine = engineErrorRate();
  EXPECT_LE(mine, engine + 1e-9) << "ours " << mine << " engine " << engine;
  std::vector<std::string> pieces = utterances(7, false);
  ASSERT_EQ(pieces.size(), 5u) << listed(pieces);
  EXPECT_LE(wordErrorRate(pieces, whole), 0.04) << listed(pieces) << "\nwhole:" << listed(whole);
}

// A command or a long sentence in a quiet room, its floor at -60 dBFS, and two seconds of that
// floor after it: the pause is heard, and the utterance written before the end of input. The
// room's floor, read as louder at the speech's soft end (or, through a long sentence, the
// quietest gaps between its words), turned the noise suppressor on, and when it stopped, the
// floor's step back up read as voice for a second and a half.
TEST(HearReal, SpeechInAQuietRoomEndsInThePauseAfterIt) {
  const std::pair<const char*, std::vector<float>> cases[] = {
      {"a command", floats(said("call me at four one five five five five zero one nine nine"))},
      {"a sentence of seven seconds", floats(librivox()[0].samples)},
  };
  for (const auto& [name, speech] : cases) {
    Child child(program("velmora-hear"), {});
    EXPECT_EQ(child.nextLine(10)->text, R"({"ready":true})");
    child.write(floatBytes(withFloor(joined({quiet(1), speech, quiet(2)}), false, -60, 3)));
    child.closeStdin();
    EXPECT_EQ(child.wait(120), 0);
    EXPECT_EQ(eventValues(child.lines(), "utterance").size(), 1u) << name;
  }
}

// A spinning process on every core, as on a desktop whose assistant runs a language model:
// the recognizer falls behind, and must still cut at the pauses it hears.
TEST(HearLoad, FullCpuLoadKeepsEveryUtterance) {
  double unloaded = wordErrorRate(utterances(1 << 20, false), librivoxTranscripts());
  std::vector<std::string> ours;
  {
    CpuLoad load(1, 600);
    ours = utterances(320 * 4, true);
  }
  ASSERT_EQ(ours.size(), 5u) << listed(ours);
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
