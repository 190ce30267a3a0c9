/*
 * Checks the clean-up of a speech decoder's text with tables of inputs and the exact strings they
 * must give. The first test sends each row through whisperWords and then through the en-US
 * formatter, so its expectations are what a person finally reads, and a change in either step can
 * break a row. The other tests call one or two functions directly, with no formatter between, so
 * what they expect is those functions' own output. Many rows come in near pairs, one that must
 * change beside one that must stay, and together they mark where a rule stops. The tests share no
 * mutable state and can run in any order.
 */
#include "speech/whisper/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/formatter.h"

namespace velmora {
namespace {

// A row is filled in by position, and both fields have the same type, so a row with its two
// strings swapped still compiles and fails only when the test runs. The pointers are to string
// literals, which last as long as the program; that is what lets the table be constexpr and own
// nothing.
struct Case {
  // The raw text, with the leading space whisper puts before its words. Keep that space in new
  // rows: dropping it is part of what is checked.
  const char* whisper;
  // An empty string here is a real expectation: a row of nothing but a note, such as
  // "[BLANK_AUDIO]", must come out of both steps with no text at all.
  const char* written;  // after our formatter
};

// whisper's writing of a request, and what a person reads from either engine.
constexpr Case kCases[] = {
    {" Go forward 10 meters.", "Go forward 10 meters"},
    {" go forward ten meters", "Go forward 10 meters"},
    {" Wake me up at 7:05 a.m.", "Wake me up at 7:05 AM"},
    {" Call me at 7 p.m., please.", "Call me at 7 PM please"},
    {" Book a table for 4 at 7.30 pm.", "Book a table for four at 7:30 PM"},
    {" Book a table for four at 730 PM.", "Book a table for four at 7:30 PM"},
    {" Meet me at 1130 a.m.", "Meet me at 11:30 AM"},
    {" Room 1260 p.m.", "Room 1260 PM"},  // no hour of the clock
    {" Remind me to call mom at 5.30.", "Remind me to call Mom at 5:30"},
    {" Wake me at 645.", "Wake me at 6:45"},
    {" The meeting is at 1015 tomorrow.", "The meeting is at 10:15 tomorrow"},
    {" The meeting is at 10 15 tomorrow.", "The meeting is at 10:15 tomorrow"},
    {" The bus comes at 8 05.", "The bus comes at 8:05"},
    {" Set a reminder for 8 30 tomorrow morning.", "Set a reminder for 8:30 tomorrow morning"},
    {" Set a reminder for 8.30 tomorrow.", "Set a reminder for 8:30 tomorrow"},
    {" Meet me at 6 45 degrees.", "Meet me at six 45 degrees"},
    {" Set an alarm for 645. Thanks.", "Set an alarm for 6:45 thanks"},
    {" Set an alarm for 6.45M", "Set an alarm for 6:45 AM"},
    {" Wake me at 645M.", "Wake me at 6:45 AM"},
    {" Wake me at 6:45 M.", "Wake me at 6:45 AM"},
    {" The fund raised 6.45M", "The fund raised 6.45M"},  // no time cue: millions
    {" Cut it at 350mm.", "Cut it at 350 millimeters"},
    {" Set an alarm for 645mm.", "Set an alarm for 6:45 AM"},
    {" A screw for 645mm.", "A screw for 645 millimeters"},
    {" Set an alarm for 645m, run 400m at 6.40m.", "Set an alarm for 6:45 AM run 400m at 6.40m"},
    {" Meet me at 645 M Street.", "Meet me at 645 M Street"},
    {" Bake it at 350 degrees.", "Bake it at 350 degrees"},
    {" Meet me at 415 Main Street.", "Meet me at 415 Main Street"},
    {" Bake for 40 minutes at 350.", "Bake for 40 minutes at 350"},
    {" Roast it at 425, then serve.", "Roast it at 425 then serve"},
    {" We sold it for 250.", "We sold it for 250"},
    {" Divide it by 415.", "Divide it by 415"},
    {" It rose at 4.25 percent.", "It rose at 4.25%"},
    {" We land at 4.30 local time and at 5-15 again.",
     "We land at 4:30 local time and at 5:15 again"},
    {" It's rated at 4.50 stars, at 430 local time.", "It's rated at 4.50 stars at 430 local time"},
    {" We got there at 500.", "We got there at 500"},  // five hundred
    {" Pick them up at 315 and leave the house by 630, from 630 to 730.",
     "Pick them up at 3:15 and leave the house by 6:30 from 6:30 to 7:30"},
    {" Lunch is at 12.75.", "Lunch is at 12.75"},
    {" My appointment is on March 3 at 10 a.m.", "My appointment is on March 3rd at 10 AM"},
    {" We march 3 miles.", "We march 3 miles"},
    {" It was May 21.", "It was May 21st"},
    {" On June 12 we fly.", "On June 12th we fly"},
    {" Due on Friday 13, or Sunday 2nd. Open Monday 9 AM, Monday 10 to 6, Friday 13 2 PM.",
     "Due on Friday the 13th or Sunday the 2nd open Monday 9 AM Monday 10 to six Friday 13 2 PM"},
    {" Call 2-125-551234.", "Call 212-555-1234"},
    {" My number is 4-1, 5-5-5-5-0-1-9-9.", "My number is 415-555-0199"},
    {" Text 973 5554432.", "Text 973-555-4432"},
    {" Call (415) 555-0199.", "Call 415-555-0199"},
    {" Dial 1-800-555-0199.", "Dial 1-800-555-0199"},
    {" Call the office at 555-0199.", "Call the office at 555-0199"},
    {" My phone number is 4155550199", "My phone number is 415-555-0199"},
    {" Call 5554432.", "Call 555-4432"},
    {" My number is 2 1, 25550143", "My number is 212-555-0143"},
    {" Dial 18005550199.", "Dial 1-800-555-0199"},
    {" It sold 2500000 copies.", "It sold 2500000 copies"},  // an amount, not grouped
    {" We counted 123456 stars.", "We counted 123456 stars"},
    {" In 2020 555 people came.", "In 2020 555 people came"},
    {" It was 2019-2021.", "It was 2019-2021"},
    {" Five 5-5-5-5-5-5-5-5-5-5.", "Five 5-5-5-5-5-5-5-5-5-5"},  // a loop, not a number
    {" Call the office at 555 or 1999.", "Call the office at 555 or 1999"},
    {" I need 2 tickets.", "I need two tickets"},
    {" Schedule it at 2pm.", "Schedule it at 2 PM"},
    {" Welcome to table 4 at 730pm.", "Welcome to table 4 at 7:30 PM"},
    {" Room 1260pm.", "Room 1260 PM"},
    {" Play Episode 5 of Season 2.", "Play episode 5 of season 2"},
    {" Set the volume to 10 percent.", "Set the volume to 10%"},
    {" Set the volume to ten percent.", "Set the volume to 10%"},
    {" Turn the volume up to 8.", "Turn the volume up to 8"},
    {" Wait five minutes.", "Wait 5 minutes"},
    {" What is 12 times 8?", "What is 12 times 8"},
    {" It costs $4.50.", "It costs $4.50"},
    {" How much is 300 euros in dollars?", "How much is €300 in dollars"},
    {" It is 19.99 dollars.", "It is $19.99"},
    {" It costs $19 and 99 cents.", "It costs $19.99"},
    {" It costs $4 and 5 cents.", "It costs $4.05"},
    {" It is $2 and 1 cent.", "It is $2.01"},
    {" It's $5 and a bit.", "It's $5 and a bit"},
    {" It weighs 50 pounds.", "It weighs 50 pounds"},
    {" I lost £3 this week, and £1 more.", "I lost 3 pounds this week and 1 pound more"},
    {" It costs £3.50.", "It costs £3.50"},
    {" It is 1,500 meters.", "It is 1,500 meters"},
    {" The car does 100 km per hour.", "The car does 100 kilometers per hour"},
    {" The file is 3GB.", "The file is 3 gigabytes"},
    {" It weighs about 1.5 kg, I think.", "It weighs about 1.5 kilograms I think"},
    {" Run 1 km.", "Run 1 kilometer"},
    {" The limit is 65 mph.", "The limit is 65 miles per hour"},
    {" It's 20°C outside.", "It's 20 degrees Celsius outside"},
    {" Set it to 72°.", "Set it to 72 degrees"},
    {" A 12 oz steak.", "A 12 ounce steak"},
    {" The Wizard of Oz.", "The Wizard of Oz"},
    {" Give me 5 GB more.", "Give me 5 gigabytes more"},
    {" Play Spotify. Then stop.", "Play Spotify then stop"},
    {" Tell Teixeira that I'll be late.", "Tell Teixeira that I'll be late"},
    {" I think so. I'm sure.", "I think so I'm sure"},
    {" Is NASA open?", "Is NASA open"},
    {" How Many Days Until Halloween", "How many days until Halloween"},
    {" Tell My Sister the Movie Starts at 8:15.", "Tell my sister the movie starts at 8:15"},
    {" Text David at the GameStar at Eight", "Text David at the GameStar at 8"},
    {" Meet Me at McDonald's at Noon", "Meet me at McDonald's at noon"},
    {" Meet me on 5th Avenue.", "Meet me on Fifth Avenue"},
    {" Schedule lunch with Jessica on 3 May.", "Schedule lunch with Jessica on the 3rd of May"},
    {" 25 December is a Friday, and the 4 May too.",
     "The 25th of December is a Friday and the 4th of May too"},
    {" I have 3 apples.", "I have three apples"},
    {" Preheat the oven to 400 and 25 degrees.", "Preheat the oven to 425 degrees"},
    {" Every 5000 miles, 10000 calories, room 1200, May 2029 am, 1920 x 1080.",
     "Every 5,000 miles 10,000 calories room 1200 May 2029 AM 1920 x 1080"},
    {" Pick them up at 245 from soccer, meet me at 630 for dinner, bake at 350 for an hour.",
     "Pick them up at 2:45 from soccer meet me at 6:30 for dinner bake at 350 for an hour"},
    {" Add 1 1/2 cups of sugar, 2/3 of a cup of flour, 1/4 cup of milk; 50/50, 24/7, 9/11.",
     "Add one and a half cups of sugar two thirds of a cup of flour a quarter cup of milk 50-50 "
     "24/7 9/11"},
    {" Light goes 300,000 km/s.", "Light goes 300,000 kilometers per second"},
    {" Add 2-thirds of a cup of flour, or two-thirds.",
     "Add two thirds of a cup of flour or two-thirds"},
    {" Cancel my 630 meeting and our 7.15 train.", "Cancel my 6:30 meeting and our 7:15 train"},
    {" The 250 meeting room, my 101 class.", "The 250 meeting room my 101 class"},
    {" Move the team lunch to 130 and push my dentist appointment to 230.",
     "Move the team lunch to 1:30 and push my dentist appointment to 2:30"},
    {" Change the channel to 130.", "Change the channel to 130"},
    {" It was 100 and 5 people, between 100 and 50.", "It was 105 people between 100 and 50"},
    {" He was born in 2000 and 10, the year 2,000 and 5.", "He was born in 2010 the year 2005"},
    {" Email John at Gmail.com, or john.lee@work.org. Go to YouTube.com.",
     "Email john@gmail.com or john.lee@work.org go to youtube.com"},
    {" Add a meeting with Dr. Patel at 11.30.", "Add a meeting with Doctor Patel at 11:30"},
    {" The flight is at 9 40pm, gate 12 05 PM.", "The flight is at 9:40 PM gate 12:05 PM"},
    {" Turn left on 42nd Street, then on 3rd.", "Turn left on 42nd Street then on 3rd"},
    {" Add Eggs and Milk to My Shopping List", "Add eggs and milk to my shopping list"},
    {" Play Bohemian Rhapsody by Queen.", "Play Bohemian Rhapsody by Queen"},
    {" Watch Breaking Bad. Play The Office.", "Watch Breaking Bad play The Office"},
    {" Read Me My New Messages.", "Read me my new messages"},
    {" Call the Office at noon. The Doctor wants the Living Room lights on.",
     "Call the office at noon the doctor wants the living room lights on"},
    {" Ask Doctor Patel to tour the White House.", "Ask Doctor Patel to tour the White House"},
    {" Text My Brother that the Electric Bill came. Call Bill.",
     "Text my brother that the electric bill came call Bill"},
    {" What Gate is it? Who is the President of France? Call my Sister Anna.",
     "What gate is it who is the president of France call my sister Anna"},
    {" Tell Anna I'm Landing in London. Hi, I'm Sterling and I'm here.",
     "Tell Anna I'm landing in London hi I'm Sterling and I'm here"},
    {" Meet in room 4-12. What's 300-127? Read pages 4-12.",
     "Meet in room 412 what's 300 minus 127 read pages 4-12"},
    {" Get off at 5th Street, take the 3rd street on the left.",
     "Get off at Fifth Street take the 3rd street on the left"},
    {" Set an alarm called Jim for 530. My blood pressure was 120/80.",
     "Set an alarm called Jim for 5:30 my blood pressure was 120/80"},
    {" Ask Mia. Move my three o'clock meeting to four.", "Ask Mia move my 3 o'clock meeting to 4"},
    {" My confirmation number is 4-7-29-1, the Gate Code is 1-234, my account ends in 6.7.8.9.",
     "My confirmation number is 47291 the gate code is 1234 my account ends in 6789"},
    {" The order number is 111-2345. My cell number is 555-1234. The score is 3-1.",
     "The order number is 1112345 my cell number is 555-1234 the score is 3-1"},
    {" Turn on Airplane Mode. Take the roast out at 6.15. My refund was $49.00, not $4.00.",
     "Turn on airplane mode take the roast out at 6:15 my refund was $49 not $4"},
    {" Block out 2 hours for Focus Time Tomorrow. How far is Mars from the Sun? Convert $100 to "
     "Euros.",
     "Block out 2 hours for focus time tomorrow how far is Mars from the sun convert $100 to "
     "euros"},
    {" Book a Doctor's appointment. Set a bedtime reminder for 10, 30. Noah's Soccer Game is at "
     "10.",
     "Book a doctor's appointment set a bedtime reminder for 10:30 Noah's soccer game is at 10"},
    {" Move the stand up to 915. What's the chance of Rain? Log 8 Hours, set my status to Away.",
     "Move the stand up to 9:15 what's the chance of rain log 8 hours set my status to away"},
    {" The Package weighs 2 pounds. Tell Paul the code is 739, 1. Tell Mom Dinner is at 6.",
     "The package weighs 2 pounds tell Paul the code is 7391 tell Mom dinner is at 6"},
    {" The code is 1234, 5 people know it.", "The code is 1234 five people know it"},
    {" Reply Yes I'll be there. Tell the Plumber to use the North Entrance.",
     "Reply yes I'll be there tell the plumber to use the north entrance"},
    {" Happy Birthday Dad, see you at the party. Happy New Year!",
     "Happy birthday Dad see you at the party Happy New Year"},
    {" Tell Grandma Thank You for the cookies and I Love You. Good Morning!",
     "Tell Grandma thank you for the cookies and I love you good morning"},
    {" Play Thank You by Dido.", "Play Thank You by Dido"},
    {" Play Country Music", "Play country music"},
    {" My Employee ID is 8831. Move my three o clock meeting to four.",
     "My employee ID is 8831 move my 3 o'clock meeting to 4"},
    {" Play Christmas Music and Rain Sounds.", "Play Christmas music and rain sounds"},
    {" The kids need to be at soccer practice by 530.",
     "The kids need to be at soccer practice by 5:30"},
    {" The Parking Garage is open.", "The Parking Garage is open"},  // not all: kept
    {" [BLANK_AUDIO]", ""},
    {" (music) Turn it off.", "Turn it off"},
    {" *sigh* okay", "Okay"},
    {" \"Hello,\" she said.", "Hello she said"},
    {" It's the dog's bone.", "It's the dog's bone"},
    {" The store is open 24 seven.", "The store is open 24/7"},
    {" We're open 24 7.", "We're open 24/7"},
    {" The garage is open 24-7.", "The garage is open 24/7"},
    {" The meeting was moved to 3-30.", "The meeting was moved to 3:30"},
    {" Meet me at 4-15 tomorrow.", "Meet me at 4:15 tomorrow"},
    {" Turn the volume to 1030.", "Turn the volume to 1030"},
    {" Read pages 3-30.", "Read pages 3-30"},
    {" Bake for 25-30 minutes, add 3-4 cups, run 5-10 km; 30-25 minutes.",
     "Bake for 25 to 30 minutes add 3 to 4 cups run 5 to 10 kilometers 30-25 minutes"},
    {" The game starts at seven, so let's leave by 6.30.",
     "The game starts at 7 so let's leave by 6:30"},
    {" Divide it by 6.30.", "Divide it by 6.30"},
    {" Buy 24 7-year-old cheddars.", "Buy 24 7-year-old cheddars"},
};

// Digits alone don't make a time; the words around them do. "Wake me at 645." gives 6:45, while
// "Divide it by 415." keeps 415, though 4:15 would be a good time. "Bake for 40 minutes at 350."
// keeps 350 for the same reason, and "Room 1260 p.m." has no 12:60 to become. When a rule is
// widened to catch one more time, the rows that must stay as they are show what it has taken by
// mistake.
TEST(WhisperWords, WrittenAsEitherEngineWrites) {
  // One formatter serves the whole table, so the rows rely on format carrying nothing over from
  // one call to the next. The locale matters: the expected capitals, "$4.05" and "the 3rd of May"
  // are English writing.
  auto formatter = newFormatter("en-US");
  // Some rows hold several requests at once, so that a cue in one sentence is seen not to leak
  // into the next. In "Set an alarm for 645m, run 400m at 6.40m." the first number becomes 6:45
  // AM, and the other two keep their "m".
  for (const Case& c : kCases) {
    // whisperWords runs with its default, true, so it lowers the capitals it can't vouch for and
    // format puts back those that belong: "Tell My Sister the Movie Starts at 8:15." ends as "Tell
    // my sister the movie starts at 8:15". The order can't be turned round, as format expects
    // words without sentence punctuation. The input is printed on a mismatch because every row
    // fails at this same line.
    EXPECT_EQ(formatter->format(whisperWords(c.whisper)), c.written) << c.whisper;
  }
}

// A language whose formatter writes no capitals keeps whisper's.
TEST(WhisperWords, CapitalsStayWhereTheFormatterWritesNone) {
  // German writes its nouns with capitals, so lowering "Karten" would be a spelling mistake that
  // no later step mends. "Guten" also keeps the capital of its sentence, even though the full stop
  // before it is gone: the flag spares capitals, not punctuation.
  EXPECT_EQ(whisperWords(" Ich brauche zwei Karten. Guten Morgen!", false),
            "Ich brauche zwei Karten Guten Morgen");
  // The same words stand in kCases, where the default turns them into "How many days until
  // Halloween". Here the title case stays, which shows that the flag decides and not the look of
  // the text.
  EXPECT_EQ(whisperWords(" How Many Days Until Halloween", false), "How Many Days Until Halloween");
}

// The tail is matched against the very start of the text, capitals aside. In "open spotify open
// spot" the tail "open spot" fits, as "spot" is the beginning of "spotify", and it goes. In "set a
// timer set a reminder" the words "set a" fit but "reminder" is no beginning of "timer", so a
// second request stays. A tail of one word has to be the first word itself: "go forward going" is
// left alone.
TEST(WithoutRestart, ATailThatStartsOverGoes) {
  // Rows whose two strings are equal guard real speech. "go go" is one: a single word said twice
  // is not taken for a new start, though "open spotify open" loses its last word.
  const std::pair<const char*, const char*> cases[] = {
      {"convert 50 miles to kilometers convert 50 miles to", "convert 50 miles to kilometers"},
      {"open spotify open spot", "open spotify"},
      {"wake me up at a quarter past seven wake me up", "wake me up at a quarter past seven"},
      {"set a timer and set a reminder", "set a timer and set a reminder"},
      {"set a timer set a reminder", "set a timer set a reminder"},
      {"set the thermostat to 72 degrees set", "set the thermostat to 72 degrees"},
      {"open spotify open", "open spotify"},  // as "go forward go": whisper's far more often
      {"open spotify Open", "open spotify"},
      {"go go", "go go"},
      {"go for one Go for", "go for one"},  // a capital of its own on the new start
      {"go forward going", "go forward going"},
      {"a b", "a b"},
      {"", ""},
  };
  // The empty row goes through the same call, so the function has to accept text with no first
  // word to compare.
  for (const auto& [in, out] : cases) EXPECT_EQ(withoutRestart(in), out) << in;
}

// How often a phrase must be said depends on its length and place. "he said he said so" has two
// words said twice in the middle and stays; "go forward ten meters ten meters" has two words said
// twice at the end and loses one pair. "bye bye" ends the text too, but a single word needs a
// third time. Five words said twice, as in "is to be ill disposed", are enough anywhere.
TEST(WithoutLoops, ALoopIsKeptOnceAndSpeechStays) {
  const std::pair<const char*, const char*> cases[] = {
      {"thank you thank you thank you", "thank you"},
      {"you you you you you", "you"},
      {"go forward go forward go forward go forward ten meters", "go forward ten meters"},
      {"ill-isposed th-th-th-th-th-th", "ill-isposed th"},
      {"an old-s-e-e-e-e-e-e-e young man", "an old-s-e young man"},
      {"very very good", "very very good"},  // twice is speech
      {"had had to go", "had had to go"},
      {"is to be ill disposed is to be ill disposed", "is to be ill disposed"},
      {"he said he said so", "he said he said so"},
      {"go forward ten meters ten meters", "go forward ten meters"},
      {"bye bye", "bye bye"},
      {"go for 1 Go for 1 Go for 1 Go for", "go for 1 Go for"},
      {"co-op x-ray", "co-op x-ray"},
      {"to 3.0.0.0.0.0.0.0.0.0.0.0 degrees", "to 3.0 degrees"},
      {"3.3.3.3.3.3.3.3.3.3", "3"},
      {"set the dns to 1.1.1.1 and 10.0.0.1", "set the dns to 1.1.1.1 and 10.0.0.1"},
      {"", ""},
  };
  // Each row checks both functions, so a new row needs no separate entry for loops.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(withoutLoops(in), out) << in;
    // The expected answer is worked out from the row: true where the two strings differ, false
    // where they match, as for "bye bye" or the empty text. This keeps loops in step with
    // withoutLoops when a threshold moves. The std::string is needed because in and out are both
    // const char*, and != between them would compare addresses, not letters.
    EXPECT_EQ(loops(in), out != std::string(in)) << in;
  }
}

// There are two ways to a true. A segment equal to all of before counts at any length, so "yes"
// after "yes" does. Otherwise its first word is set aside and the rest must end before: "at the
// end of the line" leaves five words that do, while "Please turn it off" leaves three, too few to
// tell a decoder from a person repeating a request.
TEST(SaysTheEndAgain, ADecoderStartingOverAndNotASpeaker) {
  const struct {
    // What was already written. It may be longer than the segment, as only its end is compared,
    // and it may be empty, in which case "go" repeats nothing.
    const char* before;
    // The newer text, with whatever capital the decoder gave its first word; "Go forward ten
    // meters" still matches "go forward ten meters".
    const char* segment;
    // The two strings are not interchangeable. "of works" followed by "the license is of works" is
    // false: the segment ends with before, but it brings new words, and dropping it would lose
    // them.
    bool again;
  } cases[] = {
      {"the new general public license is a free license for software",
       "The license is a free license for software", true},
      {"go forward ten meters", "Go forward ten meters", true},
      {"yes", "yes", true},
      {"the end of the line", "at the end of the line", true},
      {"turn it off", "Please turn it off", false},  // three words are a speaker's
      {"go forward ten meters", "then turn left", false},
      {"kinds of works", "The licenses for most software", false},
      {"of works", "the license is of works", false},
      {"", "go", false},
  };
  for (const auto& c : cases) {
    // Both strings are printed, since neither alone shows why a pair was or wasn't taken for a
    // repeat.
    EXPECT_EQ(saysTheEndAgain(c.before, c.segment), c.again) << c.before << " | " << c.segment;
  }
}

// The results are growing beginnings of the text, not separate sentences: each one contains those
// before it.
TEST(SentencesBefore, EachSentenceButTheLast) {
  using Starts = std::vector<std::string>;
  // "Yes." is left out although it has its full stop and a space after it, because it is the last
  // sentence. The outer spaces don't reach the result.
  EXPECT_EQ(sentencesBefore(" I went for breakfast. Yes. "), Starts{"I went for breakfast."});
  // The parentheses round the expected value are needed: the preprocessor doesn't see braces as
  // grouping, so the comma between the two strings would otherwise split the macro's arguments.
  EXPECT_EQ(sentencesBefore(" Go. Stop. Now"), (Starts{"Go.", "Go. Stop."}));
  // With no sentence ended, the whole text is the last sentence and nothing comes before it. The
  // "rd" and "third" after a number don't count as an end.
  EXPECT_EQ(sentencesBefore(" It is 23rd third"), Starts{});
  // A single finished sentence is also the last one, so a caller gets an empty list and not "Go.".
  EXPECT_EQ(sentencesBefore(" Go."), Starts{});
  EXPECT_EQ(sentencesBefore(""), Starts{});
}

// Both functions compare word by word and ignore capitals, but they differ on length: sameWords
// needs both texts to end together, while startsWithWords lets the first run on.
TEST(SameWords, AndTheirStartCapitalsAside) {
  EXPECT_TRUE(sameWords("for breakfast yes", "For breakfast Yes"));
  EXPECT_FALSE(sameWords("for breakfast", "for breakfast yes"));
  // The word counts are equal and the last words share "brea", so this fails only if a partial
  // match of letters is taken for a word.
  EXPECT_FALSE(sameWords("for bread", "for breakfast"));
  // The longer text is the first argument and the beginning looked for is the second; the last
  // check below has them the other way about and is false.
  EXPECT_TRUE(startsWithWords("For breakfast yes", "for breakfast"));
  // A text counts as its own start, so a true here doesn't promise that more words follow.
  EXPECT_TRUE(startsWithWords("for breakfast", "for breakfast"));
  // "leads" and "leaves" part after "lea". The extra word "on" makes the first text the longer
  // one, so length can't be what turns it down.
  EXPECT_FALSE(startsWithWords("my flight leads on", "my flight leaves"));
  // The words run out before the start does. The one word there is matches, yet the answer must be
  // false, and the comparison must stop at the end of the shorter text.
  EXPECT_FALSE(startsWithWords("for", "for breakfast"));
}

}  // namespace
}  // namespace velmora
