// The 60 s time cap, for real: a minute of wall-clock time.
#include <gtest/gtest.h>

#include <iterator>

#include "testing/scripted_program.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

// Stdin stays open in the first run; the others stop just before, at or just after the cap:
// whichever ends the dictation, it ends once, with one final.
TEST(ListenCap, EndsTheDictationAfterAMinuteOnceWhateverStopsIt) {
  const double stops[] = {0, 59.95, 59.98, 60.0, 60.02, 60.05};
  std::vector<Scripted> runs;
  while (runs.size() < std::size(stops)) {
    runs.push_back(
        runScripted("velmora-listen-scripted", {{"mic", {{"buffers", 10000}, {"periodMs", 20}}}}));
  }
  for (Scripted& run : runs) ASSERT_EQ(run.child->nextLine(10)->text, R"({"ready":true})");
  for (size_t i = 1; i < runs.size(); ++i) {
    while (runs[i].child->elapsed() < stops[i]) pause(0.001);
    runs[i].child->write("\n");
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    Child& child = *runs[i].child;
    EXPECT_EQ(child.wait(70), 0) << stops[i];
    EXPECT_GE(child.elapsed(), 59.9) << stops[i];
    EXPECT_LT(child.elapsed(), 62.5) << stops[i];
    EXPECT_EQ(texts(child.lines()),
              (std::vector<std::string>{R"({"ready":true})", R"({"final":""})"}))
        << stops[i];
    EXPECT_EQ(count(runs[i].trace(), "stop"), 1u) << stops[i];
    EXPECT_EQ(count(runs[i].trace(), "endAudio"), 1u) << stops[i];
  }
}

}  // namespace
}  // namespace velmora::testing
