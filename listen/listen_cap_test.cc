// The 60 s time cap, for real: a minute of wall-clock time.
#include <gtest/gtest.h>

#include "testing/scripted_program.h"

namespace velmora::testing {
namespace {

TEST(ListenCap, EndsTheDictationAfterAMinute) {
  Scripted run =
      runScripted("velmora-listen-scripted", {{"mic", {{"buffers", 10000}, {"periodMs", 20}}}});
  ASSERT_EQ(run.child->nextLine(10)->text, R"({"ready":true})");
  EXPECT_EQ(run.child->wait(70), 0);  // stdin stays open throughout
  EXPECT_GE(run.child->elapsed(), 60.0);
  EXPECT_LT(run.child->elapsed(), 62.5);
  EXPECT_EQ(texts(run.child->lines()),
            (std::vector<std::string>{R"({"ready":true})", R"({"final":""})"}));
  EXPECT_EQ(count(run.trace(), "stop"), 1u);
}

}  // namespace
}  // namespace velmora::testing
