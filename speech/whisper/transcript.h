// whisper's writing made into the words our formatter takes: it writes sentences ("Go forward
// 10 meters.", "At 7 p.m., call Ana."), notes of what it hears ("[BLANK_AUDIO]", "(music)"),
// and, into noise, loops of a phrase.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The words of whisper's text: notes in brackets, parentheses or asterisks dropped, sentence
// punctuation dropped (a number's own kept: "7:05", "3.5", "1,500"), "a.m."/"p.m." after a
// number as "AM"/"PM", a time without them as "5:30" ("at 5.30", "at 530", "at 5 30", "my 630
// meeting"), a day as "March 3rd", a phone number as "415-555-0199", "N percent" as "N%", "400
// and 25" as "425" and "2000 and 10" as "2010", "2-thirds" as "2 thirds", "5000 miles" as "5,000
// miles", single spaces. For a formatter that writes the capitals, the capital of a sentence's
// first word, and title case, lowered (not "I" or an acronym); otherwise whisper's capitals stay.
std::string whisperWords(std::string_view text, bool formatterCapitalises = true);

// words with a phrase said again at once kept once: of up to three words said three or more
// times in a row, of four to sixteen (two to sixteen at the end) said twice or more; and a
// word's part said three or more times in a row ("th-th-th", "old-s-e-e-e") once, or five or
// more ("3.0.0.0.0.0"). A decoder caught in a loop; nobody speaks so.
std::string withoutLoops(std::string_view words);
// Whether withoutLoops takes anything out of words.
bool loops(std::string_view words);

// words without a tail that starts them over ("convert 50 miles to kilometers convert 50 miles
// to", its last word maybe cut short; "open spotify open", a first word whole): a decoder that
// ran past the speech.
std::string withoutRestart(std::string_view words);

// whisper's text up to the end of each of its sentences but the last, the first first: "Go.
// Stop. Now" gives "Go." and "Go. Stop.".
std::vector<std::string> sentencesBefore(std::string_view text);

// Whether segment's words are before's, or, its first word aside, at least four that end
// before ("... and other kinds of works" then "The license is ... and other kinds of works"):
// a decoder that started over (withoutLoops, likewise, takes four words said twice for a loop).
bool saysTheEndAgain(std::string_view before, std::string_view segment);

// Whether a and b are the same words, capitals aside; whether words start with start's.
bool sameWords(std::string_view a, std::string_view b);
bool startsWithWords(std::string_view words, std::string_view start);

}  // namespace velmora
