// The neural engine on real recordings and the sounds of a room, with the smallest installed
// model that shows each behaviour.
#include "speech/whisper/speech_whisper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/cuts.h"
#include "testing/engine.h"
#include "testing/process.h"
#include "testing/timing.h"
#include "testing/voices.h"
#include "testing/whisper_models.h"

namespace velmora::testing {
namespace {

// audio in 20 ms buffers, then its end, to a recognizer for locale on the smallest model that
// knows its language; the collector holds what came back.
void recognise(const std::vector<float>& audio, Collector& collector,
               const std::string& locale = "en-US") {
  static std::map<std::string, std::unique_ptr<SpeechService>> services;
  std::string language = locale.substr(0, 2);
  std::unique_ptr<SpeechService>& service = services[language];
  if (!service) service = newWhisperSpeechService(smallestWhisperModel(language));
  auto recognizer = service->recognizerForLocale(locale);
  ASSERT_TRUE(recognizer) << locale;
  auto request = service->newRequest();
  request->setShouldReportPartialResults(true);
  auto task = recognizer->recognitionTask(request, collector.handler());
  appendInSlicesAndEnd(*request, audio);
  ASSERT_TRUE(collector.waitDone(120));
}

struct Condition {
  const char* name;
  std::vector<float> (*audio)(const std::vector<float>& command);
};

TEST(Whisper, TheCommandSurvivesTheRoom) {
  const Condition conditions[] = {
      {"clean",
       [](auto& c) {
         return joined({quiet(1), c, quiet(0.5)});
       }},
      {"-30 dB",
       [](auto& c) {
         return scaled(joined({quiet(1), c, quiet(0.5)}), -30);
       }},
      {"+20 dB, clipped",
       [](auto& c) {
         return scaled(joined({quiet(1), c, quiet(0.5)}), 20);
       }},
      {"-50 dBFS floor",
       [](auto& c) {
         return withFloor(joined({quiet(1), c, quiet(0.5)}), false, -50, 1);
       }},
      {"-40 dBFS pink floor",
       [](auto& c) {
         return withFloor(joined({quiet(1), c, quiet(0.5)}), true, -40, 2);
       }},
      {"a loud hiss before",
       [](auto& c) {
         return joined({quiet(0.5), hiss(0.5, 0.3f, 3), quiet(0.5), c, quiet(0.5)});
       }},
      {"after 8 s of a -60 dBFS floor",
       [](auto& c) {
         return withFloor(joined({quiet(8), c, quiet(0.5)}), false, -60, 4);
       }},
  };
  std::vector<float> command = floats(goForward().samples);
  for (const Condition& condition : conditions) {
    Collector c;
    recognise(condition.audio(command), c);
    EXPECT_EQ(c.final().value_or("(none)"), kGoForwardWritten) << condition.name;
  }
}

// A request's final hears a quiet before it, as the model's recordings had one: with only the
// window's own lead-in, this came out "The Meaching Move to April 4th" each way.
TEST(Whisper, TheFinalHearsAQuietBeforeTheRequest) {
  const std::vector<float> request = floats(said("the meeting moved to april fourth"));
  const std::pair<const char*, std::vector<float>> ways[] = {
      {"after a quiet", joined({quiet(1), request, quiet(0.5)})},
      {"after a -50 dBFS floor", withFloor(joined({quiet(1), request, quiet(0.5)}), false, -50, 3)},
      {"from the first sample", joined({request, quiet(0.5)})},
  };
  for (const auto& [name, audio] : ways) {
    Collector c;
    recognise(audio, c);
    EXPECT_EQ(c.final().value_or("(none)"), "The meeting moved to April 4th") << name;
  }
}

// In a reverberant room after digital silence the background is the speech's own echo: the
// voice stands out of it only in scattered frames, and the window kept only its last lead-in
// until they made up a word ("The population of Canada").
TEST(Whisper, TheFirstWordSurvivesAnEchoAfterDigitalSilence) {
  const std::pair<const char*, const char*> requests[] = {
      {"what's the weather like in paris tomorrow", "What's the weather like in Paris tomorrow"},
      {"what's the population of canada", "What's the population of Canada"},
  };
  for (const auto& [words, written] : requests) {
    Collector c;
    recognise(joined({quiet(1), floats(echoed(said(words, "en-us"))), quiet(0.5)}), c);
    EXPECT_EQ(c.final().value_or("(none)"), written) << words;
  }
}

// A short sentence after a long one: the pause's decode, with less than whisper's whole context,
// left it out though the partial before it had it ("... for breakfast" for "... for breakfast.
// Yes.").
TEST(Whisper, AShortLastSentenceIsKept) {
  const std::string first =
      "I went down to the market this morning to buy some fresh bread and milk for breakfast. ";
  const struct {
    const char* last;
    double quietBefore;
    bool floor;
    const char* written;
  } ways[] = {
      {"No.", 0.45, true, " breakfast no"},
      {"OK.", 0.2, false, " breakfast okay"},
      {"OK.", 0.45, true, " breakfast okay"},
      {"Sure.", 0.45, false, " breakfast sure"},
  };
  for (const auto& way : ways) {
    std::vector<float> audio =
        joined({quiet(way.quietBefore), floats(said(first + way.last)), quiet(1)});
    if (way.floor) audio = withFloor(audio, false, -60, 8);
    Collector c;
    recognise(audio, c);
    std::string final = c.final().value_or("(none)");
    std::string end = way.written;
    EXPECT_TRUE(final.size() > end.size() &&
                final.compare(final.size() - end.size(), end.size(), end) == 0)
        << way.last << (way.floor ? " over a floor: " : ": ") << final;
  }
}

// Requests whose words a decode once lost, said by espeak-ng over a floor; written is the text,
// or its end where the words before it are a knife edge between builds ("sarah" or "phero").
TEST(Whisper, WordsOnceLostAreKept) {
  const struct {
    const char* words;
    int wordsPerMinute;
    bool pink;
    const char* written;
    bool whole;
  } requests[] = {
      // The settled decode at the pause looped ("3.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0") where the
      // step's decode before had the words.
      {"preheat the oven to three hundred fifty degrees", 175, false,
       "Preheat the oven to 350 degrees", true},
      // Kept from writing "@", whisper ran the address together ("sarah.jonesatgmail.com").
      {"my email is sarah dot jones at gmail dot com", 150, true, "jones@gmail.com", false},
  };
  for (const auto& r : requests) {
    std::vector<float> audio =
        joined({quiet(1), floats(said(r.words, "en-us", r.wordsPerMinute)), quiet(2)});
    Collector c;
    recognise(withFloor(audio, r.pink, -60, 8), c);
    std::string final = c.final().value_or("(none)");
    if (r.whole) {
      EXPECT_EQ(final, r.written) << r.words;
    } else {
      EXPECT_TRUE(final.ends_with(r.written)) << r.words << ": " << final;
    }
  }
}

// A thump that dies away in a quarter second: a door closing.
std::vector<float> door() {
  std::vector<float> out = noise(8000, true, -10, 5);
  for (size_t i = 0; i < out.size(); ++i) out[i] *= static_cast<float>(std::exp(-i / 1200.0));
  return out;
}

// A steady 100 Hz hum at -30 dBFS.
std::vector<float> hum(double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < out.size(); ++i) out[i] = 0.045f * std::sin(2 * M_PI * 100 * i / 16000);
  return out;
}

TEST(Whisper, SilenceAndNoiseGiveNoWords) {
  const std::pair<const char*, std::vector<float>> sounds[] = {
      {"digital silence", quiet(6)},
      {"a -50 dBFS floor", noise(6 * 16000, false, -50, 6)},
      {"a -40 dBFS pink floor", noise(6 * 16000, true, -40, 7)},
      {"a hum", hum(6)},
      {"a burst", joined({quiet(1), hiss(0.5, 0.5f, 8), quiet(3)})},
      {"a door", withFloor(joined({quiet(1), door(), quiet(3)}), false, -60, 9)},
      {"breath", withFloor(joined({quiet(1), scaled(noise(8000, true, -30, 10), 0), quiet(3)}),
                           false, -60, 11)},
  };
  for (const auto& [name, audio] : sounds) {
    Collector c;
    recognise(audio, c);
    EXPECT_FALSE(c.final()) << name << ": " << *c.final();
    EXPECT_TRUE(c.partials().empty()) << name << ": " << c.partials().front();
  }
}

// A stream cut into tasks as velmora-hear cuts it: every sample reaches the model once,
// whatever the front end held at each cut.
TEST(WhisperStream, EverySampleReachesTheModelOnce) {
  const std::string log = tempPath("whisper.raw");
  auto service = newWhisperSpeechService(smallestWhisperModel("en"), log);
  auto recognizer = service->recognizerForLocale("en-US");
  const std::vector<int16_t> samples = goForward().samples;
  ASSERT_TRUE(recogniseInCuts(*service, *recognizer, samples, {0.7, 0.9, 0.8}, 120));
  EXPECT_EQ(std::filesystem::file_size(log) / 2, samples.size());
  std::filesystem::remove(log);
}

// The first sample of audio louder than -40 dBFS.
size_t onsetOf(const std::vector<float>& audio) {
  auto loud = std::find_if(audio.begin(), audio.end(), [](float s) { return std::abs(s) > 0.01f; });
  return static_cast<size_t>(loud - audio.begin());
}

// velmora-hear cuts where the transcript has not changed for a while, and gives the ended task
// no more audio: a request begun just before the cut, too little of it heard for a word, opens
// the next task whole, whether the ended task's final came before the cancel or not, and
// whether its window still held the command before (a pause too short to commit it) or not.
TEST(WhisperStream, AWordBegunBeforeACutOpensTheNextTask) {
  auto service = newWhisperSpeechService(smallestWhisperModel("en"));
  auto recognizer = service->recognizerForLocale("en-US");
  const std::vector<float> request = floats(said("set a timer for ten minutes"));
  const struct {
    double gap;    // after the command before
    double begun;  // seconds of the request's voice before the cut
    bool finalFirst;
  } cuts[] = {{1, 0.1, false}, {1, 0.15, false}, {1, 0.15, true}, {0.5, 0.2, false}};
  for (const auto& way : cuts) {
    const std::vector<float> audio = withFloor(
        joined({quiet(0.5), floats(goForward().samples), quiet(way.gap), request, quiet(1)}), false,
        -55, 13);
    auto cut = static_cast<ptrdiff_t>(audio.size() - request.size() - 16000 + onsetOf(request) +
                                      static_cast<size_t>(way.begun * 16000));
    Collector ended;
    auto before = service->newRequest();
    before->setShouldReportPartialResults(true);
    auto task = recognizer->recognitionTask(before, ended.handler());
    appendInSlices(*before, {audio.begin(), audio.begin() + cut});
    for (int i = 0; i < 2000 && before->pendingSeconds() > 0; ++i) pause(0.01);
    if (way.finalFirst) {
      before->endAudio();
      EXPECT_TRUE(ended.waitDone(60));
    }
    task->cancel();
    ASSERT_FALSE(ended.partials().empty());
    EXPECT_EQ(ended.partials().back(), kGoForwardWritten)
        << "the ended task had words of the request";
    Collector next;
    auto after = service->newRequest();
    task = recognizer->recognitionTask(after, next.handler());
    appendInSlicesAndEnd(*after, {audio.begin() + cut, audio.end()});
    ASSERT_TRUE(next.waitDone(120));
    EXPECT_EQ(next.final().value_or("(none)"), "Set a timer for 10 minutes")
        << way.gap << " s after, " << way.begun
        << (way.finalFirst ? " s in, after the final" : " s in");
  }
}

// German, with German forced on the multilingual model: German words, as whisper writes them
// (there are no formatting rules for German), never an English translation.
TEST(Whisper, AnotherLanguageIsWrittenInIt) {
  const std::string request = "Ich brauche zwei Karten für das Konzert";
  std::vector<float> audio =
      withFloor(joined({quiet(0.7), floats(said(request, "de")), quiet(0.7)}), true, -55, 12);
  Collector c;
  recognise(audio, c, "de-DE");
  ASSERT_TRUE(c.final());
  EXPECT_LE(wordErrorRate({*c.final()}, {request}), 0.35) << *c.final();
  EXPECT_EQ(c.final()->substr(0, 3), "Ich") << *c.final();
}

// The clips one after another, then again with a speaker's pauses: over a minute, far past the
// model's 30 s window, its first half in windows that only grow.
TEST(Whisper, ALongDictationComesOutWhole) {
  std::vector<std::vector<float>> parts;
  std::string said;
  for (double pause : {0.0, 2.5}) {
    for (const Clip& clip : librivox()) {
      parts.push_back(floats(clip.samples));
      parts.push_back(quiet(pause));
      said += (said.empty() ? "" : " ") + clip.transcript;
    }
  }
  std::vector<float> audio = joined(parts);
  ASSERT_GT(audio.size(), 60 * 16000u);
  Collector c;
  recognise(audio, c);
  ASSERT_TRUE(c.final());
  // A clip lost, or said twice, would cost a fifth of the words.
  EXPECT_LE(wordErrorRate({*c.final()}, {said}), 0.15) << *c.final();
}

// A sentence longer than a window ends anywhere between two decodes: the part left when the
// window's first sentences were committed is still heard.
TEST(Whisper, TheEndOfALongWindowIsKeptWhereverTheSpeechStops) {
  const Clip clip = librivox()[0];              // 7.1 s, two of whisper's segments
  for (double lead : {0.0, 0.25, 0.5, 0.75}) {  // the decodes' second, in quarters
    Collector c;
    recognise(joined({quiet(lead), floats(clip.samples), quiet(1)}), c);
    ASSERT_TRUE(c.final()) << lead;
    EXPECT_LE(wordErrorRate({*c.final()}, {clip.transcript}), 0.15) << lead << ": " << *c.final();
  }
}

}  // namespace
}  // namespace velmora::testing
