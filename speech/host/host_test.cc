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

}  // namespace
}  // namespace velmora::host
