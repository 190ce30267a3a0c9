// The PocketSphinx service on real recordings.
#include "speech/pocketsphinx/speech_pocketsphinx.h"

#include <gtest/gtest.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "speech/pocketsphinx/decoder.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/cuts.h"
#include "testing/engine.h"
#include "testing/process.h"
#include "testing/timing.h"

namespace velmora::testing {
namespace {

// Feeds interleaved audio to a fresh request in buffers of chunk frames, ends the audio and
// waits for the task's end.
void recognise(SpeechRecognizer& recognizer, SpeechService& service,
               const std::vector<float>& audio, size_t chunk, Collector& collector,
               double rate = 16000, uint32_t channels = 1) {
  auto request = service.newRequest();
  request->setShouldReportPartialResults(true);
  auto task = recognizer.recognitionTask(request, collector.handler());
  // chunk counts frames, but interleaved audio holds one sample per channel in each: 1024 stereo
  // frames step 2048 floats.
  size_t step = chunk * channels;
  for (size_t at = 0; at < audio.size(); at += step) {
    // The last piece stops at the end of the audio: 1000 mono samples in chunks of 320 make three
    // full pieces and one of 40.
    std::vector<float> piece(audio.begin() + at, audio.begin() + std::min(audio.size(), at + step));
    request->appendAudioPCMBuffer(bufferOf(piece, rate, channels));
  }
  request->endAudio();
  // A timeout fails here and returns to the calling test, which goes on to its own checks.
  ASSERT_TRUE(collector.waitDone(120));
}

// One service and one recognizer serve the whole suite, so the recognizer carries what it adapted
// to from one test into the next. A test that must start unadapted asks the service for a
// recognizer of its own.
class PocketSphinx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = newPocketSphinxSpeechService().release();
    recognizer_ = new std::shared_ptr<SpeechRecognizer>(service_->recognizerForLocale("en-US"));
  }
  static void TearDownTestSuite() {
    delete recognizer_;
    delete service_;
  }
  SpeechRecognizer& recognizer() { return **recognizer_; }
  SpeechService& service() { return *service_; }

  static SpeechService* service_;
  static std::shared_ptr<SpeechRecognizer>* recognizer_;
};
SpeechService* PocketSphinx::service_;
std::shared_ptr<SpeechRecognizer>* PocketSphinx::recognizer_;

TEST_F(PocketSphinx, GoForward) {
  Collector c;
  recognise(recognizer(), service(), floats(goForward().samples), 320, c);
  EXPECT_EQ(c.final(), kGoForwardWritten);
  std::vector<std::string> partials = c.partials();
  ASSERT_FALSE(partials.empty());
  for (size_t i = 1; i < partials.size(); ++i) EXPECT_NE(partials[i], partials[i - 1]);
}

TEST_F(PocketSphinx, ALoudSoundBeforeACommandLeavesItIntact) {
  // Noise must not teach the speech detector that the command is background.
  for (float loudness : {0.1f, 0.3f, 1.0f}) {
    std::vector<float> audio = hiss(0.5, loudness, 2);
    std::vector<float> command = floats(padded(goForward().samples, 1.0, 0.5));
    audio.insert(audio.end(), command.begin(), command.end());
    auto fresh = service().recognizerForLocale("en-US");
    Collector c;
    recognise(*fresh, service(), audio, 320, c);
    EXPECT_EQ(c.final(), kGoForwardWritten) << "after noise at " << loudness;
  }
}

// The command as a real room gives it, each to a fresh recognizer (a dictation): said quietly
// or loudly (clipped at +20 dB), under a noise floor, or just after a loud hiss. Cases with
// noise take three seeds.
struct RoomCase {
  std::string name;
  // Whether audio makes use of its seed; a case that does not is run once.
  bool noisy;
  // Builds the whole recording from the bare command. It runs after roomCases has returned, so the
  // lambdas hold their loop variables by value.
  std::function<std::vector<float>(const std::vector<float>& command, unsigned seed)> audio;
};

std::vector<RoomCase> roomCases() {
  std::vector<RoomCase> cases;
  for (int db : {-30, -40, 10, 20}) {
    cases.push_back(
        {std::to_string(db) + " dB", false, [db](const std::vector<float>& c, unsigned) {
           return scaled(joined({quiet(1), c, quiet(0.5)}), db);
         }});
  }
  cases.push_back({"-60 dBFS noise floor after a long silence", true,
                   [](const std::vector<float>& c, unsigned seed) {
                     return withFloor(joined({quiet(5), c, quiet(0.5)}), false, -60, seed);
                   }});
  cases.push_back({"-50 dBFS noise floor", true, [](const std::vector<float>& c, unsigned seed) {
                     return withFloor(joined({quiet(1), c, quiet(0.5)}), false, -50, seed);
                   }});
  for (double seconds : {0.5, 2.0}) {
    for (float loudness : {0.1f, 0.3f, 1.0f}) {
      std::ostringstream name;
      name << "a hiss of " << seconds << " s at " << loudness << ", then half a second of quiet";
      cases.push_back(
          {name.str(), true, [=](const std::vector<float>& c, unsigned seed) {
             return joined({quiet(0.5), hiss(seconds, loudness, seed), quiet(0.5), c, quiet(0.5)});
           }});
    }
  }
  return cases;
}

// Twelve cases make 28 recognitions: the four gains once each, and the two floors and six hisses
// with seeds 1 to 3.
TEST_F(PocketSphinx, TheCommandSurvivesTheRoom) {
  std::vector<float> command = floats(goForward().samples);
  for (const RoomCase& c : roomCases()) {
    for (unsigned seed = 1; seed <= (c.noisy ? 3u : 1u); ++seed) {
      auto fresh = service().recognizerForLocale("en-US");
      Collector collector;
      recognise(*fresh, service(), c.audio(command, seed), 320, collector);
      EXPECT_EQ(collector.final().value_or("(none)"), kGoForwardWritten)
          << c.name << ", seed " << seed;
    }
  }
}

TEST_F(PocketSphinx, BufferSizesDoNotChangeTheTranscript) {
  std::vector<float> audio = floats(librivox()[1].samples);
  std::optional<std::string> first;
  // From 4096 samples, about a quarter of a second, down to one. 7 shares no factor with 4096 or
  // 320, so its buffers mostly end elsewhere than theirs.
  for (size_t chunk : {4096, 320, 7, 1}) {
    // A fresh recognizer each time: the engine adapts to the audio it has heard.
    auto fresh = service().recognizerForLocale("en-US");
    Collector c;
    recognise(*fresh, service(), audio, chunk, c);
    ASSERT_TRUE(c.final()) << chunk;
    if (!first) first = c.final();
    EXPECT_EQ(c.final(), first) << chunk;
  }
}

TEST_F(PocketSphinx, StereoAt48kHzGivesTheSameWords) {
  std::vector<float> mono = floats(goForward().samples);
  std::string path = tempPath("48k");
  {
    FILE* f = std::fopen((path + ".in").c_str(), "wb");
    std::fwrite(mono.data(), 4, mono.size(), f);
    // Closing flushes the samples, which sox must find complete when it opens the file.
    std::fclose(f);
  }
  // Raw samples carry no header, so format, rate and channels are spelled out on both sides. Each
  // mono sample becomes about three stereo frames, six floats.
  std::string command =
      "sox -t f32 -r 16000 -c 1 " + path + ".in -t f32 -r 48000 -c 2 " + path + ".out";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<float> stereo;
  FILE* f = std::fopen((path + ".out").c_str(), "rb");
  float x;
  while (std::fread(&x, 4, 1, f) == 1) stereo.push_back(x);
  std::fclose(f);
  std::remove((path + ".in").c_str());
  std::remove((path + ".out").c_str());
  Collector c;
  recognise(recognizer(), service(), stereo, 1024, c, 48000, 2);
  EXPECT_EQ(c.final(), kGoForwardWritten);
}

TEST_F(PocketSphinx, WildSamplesAreSafe) {
  std::vector<float> audio = floats(goForward().samples);
  // 97 leaves 1 when divided by 3, so the bad values take turns through the speech: NaN at 0,
  // infinity at 97, -1e30 at 194, NaN again at 291.
  for (size_t i = 0; i < audio.size(); i += 97) {
    audio[i] = (i % 3 == 0) ? NAN : (i % 3 == 1 ? INFINITY : -1e30f);
  }
  Collector c;
  recognise(recognizer(), service(), audio, 512, c);
  // Either outcome will do: the words may be lost to the bad samples, but the task must still end
  // and report something.
  EXPECT_TRUE(c.final() || c.error());
}

TEST_F(PocketSphinx, SilenceEndsWithAnError) {
  Collector c;
  // Three seconds of exact zeros, 48000 samples, in 30 buffers of a tenth of a second.
  recognise(recognizer(), service(), std::vector<float>(16000 * 3, 0.0f), 1600, c);
  EXPECT_TRUE(c.error());
  EXPECT_FALSE(c.final());
}

TEST_F(PocketSphinx, LibriVoxNoWorseThanTheEngineAlone) {
  std::vector<std::string> ours, engine, references;
  for (const Clip& clip : librivox()) {
    Collector c;
    recognise(recognizer(), service(), floats(clip.samples), 320, c);
    // A clip without a final text is scored as an empty transcript rather than left out, so the
    // three lists stay matched index by index.
    ours.push_back(c.final().value_or(""));
    engine.push_back(engineAlone(clip.samples));
    references.push_back(clip.transcript);
  }
  double mine = wordErrorRate(ours, references), theirs = wordErrorRate(engine, references);
  RecordProperty("wer", std::to_string(mine));
  RecordProperty("engine_wer", std::to_string(theirs));
  // The tiny allowance lets equal rates pass whatever the rounding of the division.
  EXPECT_LE(mine, theirs + 1e-9) << "ours " << mine << " engine " << theirs;
}

// A loud room: under a -40 dBFS white floor the engine got 0.76 of these words wrong (0.28 in
// quiet); with the noise taken out 0.44.
TEST_F(PocketSphinx, ALoudNoiseFloorCostsFewWords) {
  std::vector<std::string> heard, references;
  for (const Clip& clip : librivox()) {
    auto audio = withFloor(joined({quiet(1), floats(clip.samples)}), false, -40, 1);
    auto fresh = service().recognizerForLocale("en-US");
    Collector c;
    recognise(*fresh, service(), audio, 320, c);
    heard.push_back(c.final().value_or(""));
    references.push_back(clip.transcript);
  }
  double wer = wordErrorRate(heard, references);
  RecordProperty("wer", std::to_string(wer));
  EXPECT_LE(wer, 0.5);
}

TEST(PocketSphinxLifetime, TheLastReferenceMayGoWithATaskHandler) {
  auto service = newPocketSphinxSpeechService();
  auto recognizer = service->recognizerForLocale("en-US");
  std::weak_ptr<SpeechRecognizer> alive = recognizer;
  auto request = service->newRequest();
  std::atomic<bool> ended = false;
  // The handler owns a reference to the recognizer but only borrows ended, which lives until the
  // test returns.
  recognizer->recognitionTask(
      request, [held = recognizer, &ended](const std::optional<RecognitionResult>& r,
                                           const std::optional<RecognitionError>& e) {
        if ((r && r->isFinal) || e) ended = true;
      });
  recognizer.reset();  // the task's handler holds the only reference; the worker drops it
  std::vector<int16_t> speech = goForward().samples;
  request->appendAudioPCMBuffer(monoBuffer(speech, 0, speech.size()));
  request->endAudio();
  // Up to 600 waits of 0.1 s, a minute in all, cut short once the recognizer is gone.
  for (int i = 0; i < 600 && !alive.expired(); ++i) pause(0.1);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(alive.expired());
  pause(0.3);  // the worker thread goes on after its recognizer is gone: it must not read it
}

// A stream cut into tasks as velmora-hear cuts it (each cancelled where it has got to, its
// unheard audio handed to the next request): the engine's own log of the audio it decoded holds
// every sample once, whatever the front end held at each cut.
TEST(PocketSphinxStream, EverySampleReachesTheDecoderOnce) {
  namespace fs = std::filesystem;
  const fs::path log = tempPath("raw");
  fs::create_directories(log);
  DecoderOptions options = serviceOptions();
  // With -rawlogdir the engine writes the audio it is given to files in that directory.
  options.emplace_back("-rawlogdir", log.string());
  auto service = newPocketSphinxSpeechService(kPocketSphinxRoot, options);
  auto recognizer = service->recognizerForLocale("en-US");
  const std::vector<int16_t> samples = goForward().samples;
  ASSERT_TRUE(recogniseInCuts(*service, *recognizer, samples, {0.7, 0.9, 0.8}, 120));
  recognizer.reset();  // the decoder closes its log
  uintmax_t bytes = 0;
  for (const auto& file : fs::directory_iterator(log)) bytes += file.file_size();
  // The log is bare 16-bit samples, two bytes each, summed over however many files there are. A
  // sample lost at a cut makes the count too small, one decoded twice makes it too large.
  EXPECT_EQ(bytes / 2, samples.size());
  fs::remove_all(log);
}

// The options of the service with vocabulary words, or with the whole dictionary ("").
DecoderOptions withVocabulary(const std::string& words) {
  DecoderOptions options = serviceOptions();
  // The service's own setting goes first, so that at most one vocabulary option is left; with
  // empty words there is none, and the dictionary stays whole.
  std::erase_if(options, [](const auto& option) { return option.first == kVocabulary; });
  if (!words.empty()) options.emplace_back(kVocabulary, words);
  return options;
}

bool knows(ps_decoder_t* decoder, const char* word) {
  // ps_lookup_word returns a string the caller must free, or null for a word not in the
  // dictionary. unique_ptr skips its deleter on null.
  std::unique_ptr<char, decltype(&std::free)> phones(ps_lookup_word(decoder, word), std::free);
  return phones != nullptr;
}

// One common word and one rarer name show where the cut falls: both are among the likeliest 60000,
// only "the" among the likeliest 1000.
TEST(NewDecoder, KnowsTheLikeliestWordsItIsGiven) {
  const PocketSphinxModel model = *pocketSphinxModelFor("en-US");
  struct Case {
    std::string vocabulary;
    bool knowsThe, knowsDashwood;
  } cases[] = {{"", true, true}, {"60000", true, true}, {"1000", true, false}};
  for (const Case& c : cases) {
    ps_decoder_t* decoder = newDecoder(model, withVocabulary(c.vocabulary));
    ASSERT_NE(decoder, nullptr) << c.vocabulary;
    EXPECT_EQ(knows(decoder, "the"), c.knowsThe) << c.vocabulary;
    EXPECT_EQ(knows(decoder, "dashwood"), c.knowsDashwood) << c.vocabulary;
    ps_free(decoder);
  }
  // A count must be a positive number and nothing else: "12k" starts with a good one and is still
  // refused for the letter after it.
  for (const char* refused : {"0", "-5", "many", "12k"}) {
    EXPECT_EQ(newDecoder(model, withVocabulary(refused)), nullptr) << refused;
  }
}

TEST(WordsOf, DropsFillersAndPronunciationMarkers) {
  EXPECT_EQ(wordsOf(nullptr), "");
  // Fillers come in angle brackets, square brackets and plus signs. The words left are joined by
  // single spaces, even where a filler or a double space stood between them.
  EXPECT_EQ(wordsOf("<s> go [NOISE] forward(2)  ten +breath+ meters </s> <sil>"),
            "go forward ten meters");
}

}  // namespace
}  // namespace velmora::testing
