// What callers rely on from any speech service, run against both backends.
#include <gtest/gtest.h>

#include <thread>

#include "scripted/scripted.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "testing/audio_files.h"
#include "testing/collector.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;

// Scripted: every task says "go" and ends after endAudio, but those tasks lists.
std::unique_ptr<SpeechService> make(const std::string& backend, json tasks = json::array()) {
  if (backend == "pocketsphinx") return newPocketSphinxSpeechService();
  json every = json::parse(R"([{"after": "samples", "n": 16000, "text": "go"},
                               {"after": "endAudio", "text": "go", "final": true}])");
  return newScriptedSpeechService({{"everyTask", every}, {"tasks", tasks}},
                                  [](const std::string&) {});
}

std::shared_ptr<AudioPCMBuffer> speech() {
  std::vector<int16_t> samples = goForward().samples;
  return monoBuffer(samples, 0, samples.size());
}

class Contract : public ::testing::TestWithParam<std::string> {};

TEST_P(Contract, AppendAndEndFromOtherThreads) {
  auto service = make(GetParam());
  auto recognizer = service->recognizerForLocale("en-US");
  ASSERT_TRUE(recognizer);
  auto request = service->newRequest();
  request->setShouldReportPartialResults(true);
  Collector c;
  auto task = recognizer->recognitionTask(request, c.handler());
  auto audio = speech();
  std::thread([&] { request->appendAudioPCMBuffer(audio); }).join();
  std::thread first([&] { request->endAudio(); });
  std::thread second([&] { request->endAudio(); });
  first.join();
  second.join();
  request->appendAudioPCMBuffer(audio);  // after the end: ignored
  ASSERT_TRUE(c.waitDone(60));
  EXPECT_TRUE(c.final());
}

TEST_P(Contract, CancelledTaskReportsNothingAndTheNextRuns) {
  // The scripted first task reports a stale final once cancelled, as a slow recognizer may.
  auto service = make(GetParam(), json::parse(R"([[{"after": "cancel", "text": "stale",
                                                     "final": true}]])"));
  auto recognizer = service->recognizerForLocale("en-US");
  auto first = service->newRequest();
  Collector cancelled;
  auto task = recognizer->recognitionTask(first, cancelled.handler());
  task->cancel();  // before any audio
  first->appendAudioPCMBuffer(speech());
  first->endAudio();
  task->cancel();
  auto second = service->newRequest();
  Collector next;
  recognizer->recognitionTask(second, next.handler());
  second->appendAudioPCMBuffer(speech());
  second->endAudio();
  ASSERT_TRUE(next.waitDone(60));
  if (GetParam() == "pocketsphinx") {
    EXPECT_EQ(next.final(), kGoForwardWritten);
    EXPECT_EQ(cancelled.calls(), 0);
  } else {  // the stale result reaches only its own task
    EXPECT_EQ(next.final(), "go");
    EXPECT_EQ(cancelled.final(), "stale");
    EXPECT_EQ(cancelled.calls(), 1);
  }
}

// A request that no service made.
class ForeignRequest final : public AudioBufferRecognitionRequest {
 public:
  void setShouldReportPartialResults(bool) override {}
  void setRequiresOnDeviceRecognition(bool) override {}
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer>) override {}
  void endAudio() override {}
  double pendingSeconds() const override { return 0; }
  double heardSeconds() const override { return 0; }
  std::vector<std::shared_ptr<const AudioPCMBuffer>> takeUnheard() override { return {}; }
};

TEST_P(Contract, AForeignRequestEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto service = make(GetParam());
        service->recognizerForLocale("en-US")->recognitionTask(std::make_shared<ForeignRequest>(),
                                                               [](const auto&, const auto&) {});
      },
      "");
}

INSTANTIATE_TEST_SUITE_P(Backends, Contract, ::testing::Values("pocketsphinx", "scripted"));

}  // namespace
}  // namespace velmora::testing
