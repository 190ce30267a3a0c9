// velmora-hear with the real recognizer on LibriVox recordings written in real time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "common/testing/audio_files.h"
#include "common/testing/engine.h"
#include "common/testing/process.h"

namespace velmora::testing {
namespace {

// The five clips, each followed by 2.5 s of silence, written in real time in 20 ms blocks of
// pieces of piece bytes. Returns the utterances.
std::vector<std::string> utterances(size_t piece) {
  std::string bytes = floatBytes(librivoxWithGaps(2.5));
  Child child(program("velmora-hear"), {});
  EXPECT_EQ(child.nextLine(10)->text, R"({"ready":true})");
  constexpr size_t kBlock = 320 * 4;
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    for (size_t p = at; p < std::min(bytes.size(), at + kBlock); p += piece) {
      child.write(bytes.data() + p, std::min({piece, bytes.size() - p, at + kBlock - p}));
    }
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  // Room for the last cut: the end of input drops a pending transcript.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  child.closeStdin();
  EXPECT_EQ(child.wait(20), 0);
  EXPECT_EQ(child.err(), "");
  std::vector<std::string> result;
  for (const Line& line : child.lines()) {
    auto event = nlohmann::json::parse(line.text);
    if (event.contains("utterance")) result.push_back(event["utterance"]);
  }
  return result;
}

std::vector<std::string> references() {
  std::vector<std::string> texts;
  for (const Clip& clip : librivox()) texts.push_back(clip.transcript);
  return texts;
}

double engineErrorRate() {
  std::vector<std::string> engine;
  for (const Clip& clip : librivox()) engine.push_back(engineAlone(clip.samples));
  return wordErrorRate(engine, references());
}

TEST(HearReal, FiveUtterancesNoWorseThanTheEngine) {
  std::vector<std::string> ours = utterances(320 * 4);
  ASSERT_EQ(ours.size(), 5u);
  double mine = wordErrorRate(ours, references()), engine = engineErrorRate();
  EXPECT_LE(mine, engine + 1e-9) << "ours " << mine << " engine " << engine;
}

TEST(HearReal, SevenBytePiecesGiveTheSameUtterances) {
  std::vector<std::string> whole = utterances(320 * 4), odd = utterances(7);
  EXPECT_EQ(odd, whole);
}

}  // namespace
}  // namespace velmora::testing
