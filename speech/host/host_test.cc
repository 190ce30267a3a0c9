#include "speech/host/host.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/audio_files.h"

namespace velmora::host {
namespace {

using namespace std::chrono_literals;

// As a window decoder does: it takes a while over the audio it has before it looks for more,
// then tells how long that look took.
class SlowDecoder final : public Engine {
 public:
  static constexpr Clock::duration kStall = 100ms;
  explicit SlowDecoder(std::promise<Clock::duration>& looked) : looked_(looked) {}
  void load() override {}
  void serve(TaskFeed& task) override {
    std::vector<AudioSpan> fresh;
    task.look(fresh, 0.01, kStall);
    std::this_thread::sleep_for(3 * kStall);  // a decode longer than the stall
    Clock::time_point start = Clock::now();
    task.look(fresh, 10, kStall);
    looked_.set_value(Clock::now() - start);
    task.report(std::nullopt, RecognitionError{});
  }

 private:
  std::promise<Clock::duration>& looked_;
};

// The caller answers what a decode reported (more audio) only once it has it: a look after a
// long decode must give it the stall's time, or how long decodes take decides where the audio
// counts as all there is, and a loaded machine cuts a file's utterances elsewhere.
TEST(TaskFeed, AStallCountsFromTheLookAsWellAsFromTheLastAudio) {
  std::promise<Clock::duration> looked;
  std::unique_ptr<SpeechService> service =
      newEngineService([&](const std::string&) { return std::make_unique<SlowDecoder>(looked); });
  std::shared_ptr<SpeechRecognizer> recognizer = service->recognizerForLocale("en-US");
  ASSERT_NE(recognizer, nullptr);
  auto request = service->newRequest();
  auto task = recognizer->recognitionTask(request, [](const auto&, const auto&) {});
  request->appendAudioPCMBuffer(testing::bufferOf(std::vector<float>(1600, 0.f), 16000, 1));
  EXPECT_GE(looked.get_future().get(), SlowDecoder::kStall);
}

// Takes half a second and hears it, takes half a second more and reports a text that came of
// less than it heard (a voice that ended early in the audio before).
class LateVoiceEnd final : public Engine {
 public:
  void load() override {}
  void serve(TaskFeed& task) override {
    std::vector<AudioSpan> shown;
    if (task.look(shown, 1, 1s) != TaskFeed::Next::kAudio) return;
    size_t half = shown.size() / 2;
    if (!task.take(half)) return;
    for (size_t i = 0; i < half; ++i) task.heard(shown[i]);
    if (!task.take(shown.size() - half)) return;
    task.reportThrough(RecognitionResult{{"go"}, false}, -0.2);
    for (size_t i = half; i < shown.size(); ++i) task.heard(shown[i]);
  }
};

// A client cuts a set time past a result's position, and has given audio up to a set time past
// what was heard: a result placed before that would put the cut inside audio already taken.
TEST(TaskFeed, AResultIsNeverPlacedBeforeTheHeardAudio) {
  std::unique_ptr<SpeechService> service =
      newEngineService([](const std::string&) { return std::make_unique<LateVoiceEnd>(); });
  auto recognizer = service->recognizerForLocale("en-US");
  auto request = service->newRequest();
  std::promise<double> position;
  auto task = recognizer->recognitionTask(
      request, [&](const auto&, const auto&) { position.set_value(request->heardSeconds()); });
  request->appendAudioPCMBuffer(testing::bufferOf(std::vector<float>(16000, 0.f), 16000, 1));
  EXPECT_DOUBLE_EQ(position.get_future().get(), 0.5);
}

// Says whether each task followed a cancelled one, and gives its final once its audio ends.
class FollowsACancel final : public Engine {
 public:
  explicit FollowsACancel(std::vector<bool>& seen) : seen_(seen) {}
  void load() override {}
  void serve(TaskFeed& task) override {
    seen_.push_back(task.followsACancel());
    std::vector<AudioSpan> fresh;
    if (task.look(fresh, 1, 1s) == TaskFeed::Next::kEnd) task.report(RecognitionResult{}, {});
  }

 private:
  std::vector<bool>& seen_;
};

// A cancel that comes after the task's final still counts: the client wanted no more of it.
TEST(TaskFeed, ACancelAfterTheFinalCountsForTheNextTask) {
  std::vector<bool> seen;
  std::unique_ptr<SpeechService> service =
      newEngineService([&](const std::string&) { return std::make_unique<FollowsACancel>(seen); });
  auto recognizer = service->recognizerForLocale("en-US");
  for (bool cancel : {true, false, false}) {
    auto request = service->newRequest();
    std::promise<void> final;
    auto task =
        recognizer->recognitionTask(request, [&](const auto&, const auto&) { final.set_value(); });
    request->endAudio();
    final.get_future().wait();
    if (cancel) task->cancel();
  }
  recognizer.reset();  // joins the worker
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace velmora::host
