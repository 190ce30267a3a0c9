// What callers rely on from any speech service, run against every backend.
#include <gtest/gtest.h>

#include <thread>

#include "scripted/scripted.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "speech/whisper/speech_whisper.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/timing.h"
#include "testing/whisper_models.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;

// Scripted: every task says "go" and ends after endAudio, but those tasks lists.
std::unique_ptr<SpeechService> make(const std::string& backend, json tasks = json::array(),
                                    double speed = 0) {
  if (backend == "pocketsphinx") return newPocketSphinxSpeechService();
  // The contract is the engine's, not the model's: the smallest model shows it.
  if (backend == "whisper") return newWhisperSpeechService(smallestWhisperModel());
  json every = json::parse(R"([{"after": "samples", "n": 16000, "text": "go"},
                               {"after": "endAudio", "text": "go", "final": true}])");
  return newScriptedSpeechService({{"everyTask", every}, {"tasks", tasks}, {"speed", speed}},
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
  if (GetParam() != "scripted") {
    EXPECT_EQ(next.final(), kGoForwardWritten);
    EXPECT_EQ(cancelled.calls(), 0);
  } else {  // the stale result reaches only its own task
    EXPECT_EQ(next.final(), "go");
    EXPECT_EQ(cancelled.final(), "stale");
    EXPECT_EQ(cancelled.calls(), 1);
  }
}

// Every appended sample is pending or heard, exactly; after a cancel mid-way, takeUnheard gives
// back what was not heard, and heard and given back add up to all, nothing twice.
TEST_P(Contract, EverySampleIsPendingHeardOrGivenBack) {
  auto service = make(GetParam(), json::array(), 2.0);  // the double at twice real time
  auto recognizer = service->recognizerForLocale("en-US");
  auto request = service->newRequest();
  Collector c;
  auto task = recognizer->recognitionTask(request, c.handler());
  std::vector<int16_t> samples = goForward().samples;
  for (size_t at = 0; at < samples.size(); at += 1001) {  // pieces of no slice's size
    request->appendAudioPCMBuffer(
        monoBuffer(samples, at, std::min<size_t>(1001, samples.size() - at)));
  }
  const double all = samples.size() / 16000.0;
  // Pending counts whole microseconds a span: within 1 ms, under the 2.6 ms of the shortest.
  auto accounted = [&] { return request->pendingSeconds() + request->heardSeconds(); };
  EXPECT_NEAR(accounted(), all, 1e-3);
  for (int i = 0; i < 1000 && request->heardSeconds() < 0.5; ++i) pause(0.01);
  EXPECT_NEAR(accounted(), all, 1e-3);
  task->cancel();
  double givenBack = 0;
  for (const auto& buffer : request->takeUnheard()) givenBack += buffer->frameLength() / 16000.0;
  EXPECT_GT(givenBack, 0) << "the recognizer heard everything before the cancel";
  for (int i = 0; i < 500 && request->pendingSeconds() > 0; ++i) pause(0.01);
  EXPECT_EQ(request->pendingSeconds(), 0);
  EXPECT_NEAR(request->heardSeconds() + givenBack, all, 1e-9);
  request->appendAudioPCMBuffer(monoBuffer(samples, 0, 1000));  // taken no more
  EXPECT_EQ(request->pendingSeconds(), 0);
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
  bool isDecoding() const override { return false; }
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

INSTANTIATE_TEST_SUITE_P(Backends, Contract,
                         ::testing::Values("pocketsphinx", "whisper", "scripted"));

}  // namespace
}  // namespace velmora::testing
