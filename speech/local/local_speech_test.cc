// Both engines on the same requests, said by a synthetic voice: where both hear the words, a
// person reads the same text from either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "speech/whisper/speech_whisper.h"
#include "testing/audio_files.h"
#include "testing/collector.h"
#include "testing/voices.h"
#include "testing/whisper_models.h"
#include "text/formatter.h"

namespace velmora::testing {
namespace {

// Requests with numbers, times, dates and names in them, as an assistant hears them.
constexpr const char* kRequests[] = {
    "add three apples to my grocery list",
    "start a ten minute timer",
    "turn the heat up to sixty eight degrees",
    "remind me at eight am to water the plants",
    "what's seven plus six",
    "order two large pizzas",
    "move my dentist appointment to friday",
    "how many days until christmas",
    "what time is it in tokyo",
    "send an email to john about the report",
    "call my sister at five thirty pm",
    "wake me at six forty five",
    "the train leaves at seven thirty",
    "play some music by the beatles",
    "set the alarm for june fifth",
    "how far is it to chicago",
    "turn off the lights in ten minutes",
    "i need four tickets for the show",
};

// The final text of audio, in 20 ms buffers.
std::string heard(SpeechService& service, const std::vector<float>& audio) {
  auto recognizer = service.recognizerForLocale("en-US");
  auto request = service.newRequest();
  Collector collector;
  auto task = recognizer->recognitionTask(request, collector.handler());
  appendInSlicesAndEnd(*request, audio);
  // A failed wait is recorded but doesn't stop the test, which goes on with whatever text there
  // is.
  EXPECT_TRUE(collector.waitDone(120));
  // Without a final text this gives an empty string, which the test then skips as misheard.
  return collector.final().value_or("");
}

std::string lower(std::string text) {
  // std::tolower takes only values that fit an unsigned char, or EOF; another negative char would
  // be undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(BothEngines, WriteTheSameTextWhereBothHearTheWords) {
  std::unique_ptr<SpeechService> pocketsphinx = newPocketSphinxSpeechService();
  std::unique_ptr<SpeechService> whisper = newWhisperSpeechService(smallestWhisperModel());
  std::unique_ptr<TranscriptFormatter> formatter = newFormatter("en-US");
  int bothRight = 0;
  for (const char* request : kRequests) {
    // One vector serves both engines, so a difference in their texts can't come from the sound.
    std::vector<float> audio =
        withFloor(joined({quiet(0.7), floats(said(request)), quiet(0.7)}), true, -55, 3);
    // What the formatter makes of the spoken words is the measure of having heard them right.
    std::string written = formatter->format(request), ours, theirs;
    // The thread writes only theirs and this one only ours, and neither is compared until after
    // the join.
    std::thread other([&] { theirs = heard(*whisper, audio); });
    ours = heard(*pocketsphinx, audio);
    other.join();
    // Case is ignored only in deciding whether both heard the words. The comparison below is
    // exact, so "Friday" from one and "friday" from the other would pass here and fail there.
    if (lower(ours) != lower(written) || lower(theirs) != lower(written)) continue;
    ++bothRight;
    EXPECT_EQ(theirs, ours) << request;
  }
  // Requests misheard by either engine are skipped, so without this floor the test could pass with
  // nothing compared: at least four of the eighteen must count.
  EXPECT_GE(bothRight, 4) << "too few requests heard right by both to compare";
}

}  // namespace
}  // namespace velmora::testing
