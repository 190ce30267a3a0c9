/*
 * Checks the English formatter against tables of spoken words and their written form, and against
 * numbers and years that ICU spells out. The tables are run three ways: row by row as they stand,
 * cut off after each word, and with the written column fed back in as input. A new row therefore
 * has to hold under all three. Most checks share one en-US formatter, and those about spelling and
 * locale make their own.
 */
#include "text/formatter.h"

#include <gtest/gtest.h>
#include <unicode/rbnf.h>

#include <random>

namespace velmora {
namespace {

// words is the input and written the exact text expected, capitals and punctuation included.
// written also serves as input to WrittenTextFormatsToItself, so it has to be a text that the
// formatter leaves alone.
struct Case {
  const char* words;
  const char* written;
};

// Built on the first call and kept until the program ends, because making a formatter is costly
// and the prefix test formats once for every word of every row. It is shared by all the tests that
// call it, which is sound while they run one after another: a formatter serves one thread at a
// time.
const TranscriptFormatter& english() {
  static const std::unique_ptr<TranscriptFormatter> formatter = newFormatter("en-US");
  return *formatter;
}

// EXPECT lets the remaining rows run after a mismatch, so one run shows every row that a rule
// change affects. The spoken words are printed with it because the written text alone may not tell
// which row failed.
void expectTable(const std::vector<Case>& table) {
  for (const Case& c : table) EXPECT_EQ(english().format(c.words), c.written) << c.words;
}

// From ten upwards a count is written in digits, with a comma before each group of three. A round
// or decimal million keeps its scale word, "70 million" or "2.5 million", but one with thousands
// after it is written out: one million five hundred thousand gives 1,500,000. "a" counts as one
// only when the number goes on, so "a hundred and twenty" is 120 while "a thousand people" stays
// in words. Zeros said after "point" are kept, as in 1.0.
const std::vector<Case> kCardinals = {
    {"zero", "Zero"},
    {"set it to zero degrees", "Set it to 0 degrees"},
    {"ten", "10"},
    {"go forward ten meters", "Go forward 10 meters"},
    {"nine hundred ninety nine thousand nine hundred ninety nine", "999,999"},
    {"one million", "1 million"},
    {"seventy million people", "70 million people"},
    {"one million five hundred thousand", "1,500,000"},
    {"one thousand five hundred", "1,500"},
    {"fifteen hundred", "1,500"},
    {"seventy thousand", "70,000"},
    {"one hundred and five", "105"},
    {"a hundred and twenty", "120"},
    {"a thousand people", "A thousand people"},
    {"a billion", "A billion"},
    {"how many zeros are in a billion", "How many zeros are in a billion"},
    {"two thousand twenty six people", "2,026 people"},
    {"three point five", "3.5"},
    {"zero point oh five", "0.05"},
    {"version one point zero", "Version 1.0"},
    {"zero point zero thousand", "0.0 thousand"},
    {"zero point zero thousandth", "0.0 1,000th"},
    {"two point five million", "2.5 million"},
    {"five and six", "Five and six"},  // "and" joins only after hundred or a scale
    {"twenty five", "25"},
};

// Below ten a number stays a word until something near it asks for a digit: a unit ("5 minutes"),
// a label ("Channel 5"), an operator, a clock time or a range. Many rows hold a pair that differs
// only in this, such as an alarm "for 5" beside a table "for four". An operator reaches plain
// numbers on both sides, so "two plus three" is "2 plus 3", but not past a date or a time: "June
// 3rd plus two". In a range both ends change together, or neither does.
const std::vector<Case> kSmallNumbers = {
    {"two kids", "Two kids"},
    {"five minutes", "5 minutes"},
    {"one minute", "1 minute"},
    {"four millimeters", "4 millimeters"},
    {"five hundred millilitres and two litres", "500 milliliters and 2 liters"},
    {"three gallons", "3 gallons"},
    {"channel five", "Channel 5"},
    {"play Episode five of Season two on Route sixty six",
     "Play episode 5 of season 2 on Route 66"},
    {"twelve plus seven", "12 plus 7"},
    {"two plus three", "2 plus 3"},
    {"one hundred plus two", "100 plus 2"},
    {"one times thousandth", "One times 1,000th"},
    {"fifteen percent times two", "15% times 2"},
    {"seven divided by tenth", "Seven divided by 10th"},  // not an operand written again
    {"june third plus two", "June 3rd plus two"},
    {"zero zero zero plus zero", "000 plus 0"},
    {"wait zero zero second", "Wait zero 0 second"},
    {"zero second of march", "Zero 2nd of March"},  // a date, not a count
    {"twenty four seven plus two", "24/7 plus two"},
    {"nine plus twenty four seven", "Nine plus 24/7"},
    {"one times five five five one two three four", "1 times 555-1234"},
    {"zero divided by twelve twelve", "0 divided by 12:12"},
    {"at one twelve zero", "At one 12 zero"},
    {"ten twelve oh", "10 12 oh"},  // not a time, written again either
    {"ten ten ten ten one hundredth", "10:10 10 10 100th"},
    {"five ten five zero zero", "Five 10 500"},
    {"eight divided by four", "8 divided by 4"},
    {"one of them", "One of them"},
    {"no one was there", "No one was there"},
    {"at one point", "At one point"},
    {"wait a second", "Wait a second"},
    {"one more thing", "One more thing"},
    {"call me at six", "Call me at 6"},
    {"it starts at seven so leave early", "It starts at 7 so leave early"},
    {"the kids are at practice until six and i am home by five",
     "The kids are at practice until 6 and I am home by 5"},
    {"around seven tonight or after nine", "Around 7 tonight or after 9"},
    {"set an alarm for seven every weekday", "Set an alarm for 7 every weekday"},
    {"an alarm called gym for five and a table for four",
     "An alarm called gym for 5 and a table for four"},
    {"remind me at nine to take out the trash", "Remind me at 9 to take out the trash"},
    {"take the roast out at six fifteen and roast the chicken at four twenty five",
     "Take the roast out at 6:15 and roast the chicken at 425"},
    {"play it at one and a half speed and meet me at one and then go",
     "Play it at one and a half speed and meet me at 1 and then go"},
    {"move my three o'clock meeting to four", "Move my 3 o'clock meeting to 4"},
    {"change my alarm to seven and move the couch to two",
     "Change my alarm to 7 and move the couch to two"},
    {"move the stand up to four", "Move the stand up to 4"},
    {"what's nine squared or two to the power of three", "What's 9 squared or 2 to the power of 3"},
    {"divide ten by five and win by two", "Divide 10 by five and win by two"},  // no time
    {"we landed at terminal three", "We landed at terminal 3"},
    {"we sat at seven tables", "We sat at seven tables"},
    {"open from nine to five and from nine to noon", "Open from 9 to 5 and from 9 to noon"},
    {"coming between nine and eleven for between two and three hours",
     "Coming between 9 and 11 for between 2 and 3 hours"},
    {"choose between one and the other", "Choose between one and the other"},
    {"add three to four cups and wait two or three minutes for one or two things",
     "Add 3 to 4 cups and wait 2 or 3 minutes for one or two things"},
    {"a raise of two to three percent from nine to ten am", "A raise of 2 to 3% from 9 to 10 AM"},
    {"from two thirty to four", "From 2:30 to 4"},
    {"from one to another", "From one to another"},
    {"from seven am to nine", "From 7 AM to nine"},  // a time is no range's number
    {"from one dollar to two", "From $1 to two"},
    {"the score was three to one", "The score was 3 to 1"},  // a game's score
    {"they beat us four to two", "They beat us 4 to 2"},
    {"we won one to nothing", "We won one to nothing"},
    {"three times", "Three times"},
};

// An ordinal below tenth stays a word, "Third attempt", unless it is a day of the month. A month
// makes it one, and so can "on the", "by the" or "for the", where the words after it don't point
// elsewhere: "on the 1st to pay rent", but "on the fifth floor". A plain number after a month
// becomes an ordinal too, June 3rd, unless it reads as a year, June 2026. In the ranges, the month
// named at the end also settles the first day: "From the 3rd to the 5th of October".
const std::vector<Case> kOrdinalsAndDates = {
    {"twenty first", "21st"},
    {"the fortieth anniversary", "The 40th anniversary"},
    {"the hundredth time", "The 100th time"},
    {"third attempt", "Third attempt"},
    {"june third", "June 3rd"},
    {"june three", "June 3rd"},
    {"january fifth twenty twenty six", "January 5th, 2026"},
    {"march twenty second two thousand eight", "March 22nd, 2008"},
    {"the third of may", "The 3rd of May"},
    {"remind me on the first to pay rent", "Remind me on the 1st to pay rent"},
    {"due by the third and on the fifth floor", "Due by the 3rd and on the fifth floor"},
    {"on the second to last page", "On the second to last page"},
    {"a reminder for the first of every month", "A reminder for the 1st of every month"},
    {"for the first of the year and the first of many",
     "For the first of the year and the first of many"},
    {"june twenty twenty six", "June 2026"},
    {"from the third to the fifth of october", "From the 3rd to the 5th of October"},
    {"between the second and the 4th of june", "Between the 2nd and the 4th of June"},
    {"the third to the fifth floor", "The third to the fifth floor"},
    {"may fifth", "May 5th"},
};

// An hour and its minutes join with a colon, and "oh" holds the place of a zero: seven oh five is
// 7:05. The letters "a m" and "p m" may come apart, yet the "a" of "at seven a man called" must
// not be taken for one. Times told off a clock's face stay in words even from ten up, so "twenty
// past six" has no digits, but "quarter to ten thousand" does, as ten thousand is no hour.
const std::vector<Case> kTimes = {
    {"it is six o'clock", "It is 6 o'clock"},
    {"wake me up at six thirty", "Wake me up at 6:30"},
    {"wake me up at seven oh five am", "Wake me up at 7:05 AM"},
    {"call me at seven pm", "Call me at 7 PM"},
    {"at seven p m", "At 7 PM"},
    {"wake me at six thirty a m tomorrow", "Wake me at 6:30 AM tomorrow"},
    {"at seven a man called", "At seven a man called"},
    {"at twelve fifteen p.m.", "At 12:15 PM"},
    {"lunch at noon", "Lunch at noon"},
    {"meet me at twenty past six", "Meet me at twenty past six"},  // off a clock's face
    {"it is half past ten", "It is half past ten"},
    {"a quarter to eleven or the quarter to ten thousand",
     "A quarter to eleven or the quarter to 10,000"},
    {"it is ten to three", "It is ten to three"},
    {"leave by twenty five to four", "Leave by twenty five to four"},
    {"at twenty to seven am", "At twenty to seven AM"},
    {"six thirty minutes", "Six 30 minutes"},  // a count, not a time
};

// A number said as a digit and the rest, where no time is meant; the street after a house's
// number.
const std::vector<Case> kHundredsAndStreets = {
    {"flight two thirty seven", "Flight 237"},
    {"room one oh five", "Room 105"},
    {"turn it one eighty degrees", "Turn it 180 degrees"},
    {"preheat the oven to three fifty", "Preheat the oven to 350"},
    {"bake for forty minutes at three seventy five", "Bake for 40 minutes at 375"},
    {"bake at three thirty pm", "Bake at 3:30 PM"},
    {"bake a cake and pick me up at three thirty", "Bake a cake and pick me up at 3:30"},
    {"meet me at one twenty three", "Meet me at 1:23"},
    {"my weight today is one sixty two and i weigh one fifty",
     "My weight today is 162 and I weigh 150"},
    {"buy one sixty inch tv", "Buy one 60 inch TV"},
    {"set the water heater to one twenty and turn on the heater at six thirty",
     "Set the water heater to 120 and turn on the heater at 6:30"},
    {"my seat is twenty two a and the gate changed to b twelve",
     "My seat is 22A and the gate changed to B12"},
    {"row five a few seats down from terminal c", "Row five a few seats down from terminal C"},
    {"the gate changed to be twelve but i want the level to be twelve",
     "The gate changed to B12 but I want the level to be 12"},
    {"go to gate see you there", "Go to gate see you there"},
    {"i live at one twenty three main street", "I live at 123 Main Street"},
    {"send it to twelve fifty main street", "Send it to 1250 Main Street"},
    {"send it to twenty two baker street", "Send it to 22 Baker Street"},
    {"take me to 1250 market street", "Take me to 1250 Market Street"},
    {"the 2 way street", "The two way street"},
    {"five martin luther king boulevard", "5 Martin Luther King Boulevard"},
    {"a one way street", "A one way street"},
    {"four wheel drive", "Four wheel drive"},
    {"a ten minute drive down main street", "A 10 minute drive down main street"},
    {"turn the volume up to eight", "Turn the volume up to 8"},
    {"set the channel to four", "Set the channel to 4"},
    {"from page one to two", "From page 1 to two"},
    {"my room number is four twelve", "My room number is 412"},
    {"my flight number is united eight forty two", "My flight number is united 842"},
    {"the flight is at six twenty in the morning", "The flight is at 6:20 in the morning"},
    {"my order number is forty four thousand seven hundred twenty nine",
     "My order number is 44729"},
    {"room one thousand two hundred for one thousand two hundred people",
     "Room 1200 for 1,200 people"},
    {"my blood pressure was one twenty over eighty", "My blood pressure was 120/80"},
    {"blood pressure a hundred and thirty over 85", "Blood pressure 130/85"},
    {"the pressure is ten over two", "The pressure is 10 over 2"},  // no reading
    {"meet me on main street", "Meet me on Main Street"},
    {"walk on down the street", "Walk on down the street"},
    {"a shop on twentieth youtube street", "A shop on 20th YouTube Street"},
    {"dinner on fifth avenue then twenty third street", "Dinner on Fifth Avenue then 23rd Street"},
    {"get off at fifth street and take the third street on the left",
     "Get off at Fifth Street and take the third street on the left"},
    {"she finished in tenth place", "She finished in 10th place"},
    {"meet me at the corner of fifth and main", "Meet me at the corner of Fifth and Main"},
    {"the corner of main and second street", "The corner of Main and Second Street"},
    {"in the corner of the room and five", "In the corner of the room and five"},
    {"we drove down route sixty six", "We drove down Route 66"},
    {"take highway one oh one north then interstate five",
     "Take Highway 101 north then Interstate 5"},
    {"the route is long", "The route is long"},
};

// "at" turns into @ only between a word that can name a mailbox and a domain with a dot: "john at
// gmail dot com" joins, "john at home" does not. An address is written in lower case, which
// overrides both the capital of a first word ("bbc.co.uk has it") and the capitals of a name
// ("YouTube.com" becomes "youtube.com").
const std::vector<Case> kAddresses = {
    {"send an email to john at gmail dot com", "Send an email to john@gmail.com"},
    {"my email is anna dot lee at work dot org", "My email is anna.lee@work.org"},
    {"reach me at sam at outlook dot com", "Reach me at sam@outlook.com"},
    {"go to youtube dot com", "Go to youtube.com"},
    {"bbc dot co dot uk has it", "bbc.co.uk has it"},
    {"meet me at google dot com", "Meet me at google.com"},  // "me" names no mailbox
    {"send it to john at home", "Send it to John at home"},
    {"a dot at the end of the dot com", "A dot at the end of the dot com"},
    {"example dot com dot yes", "example.com dot yes"},
    {"send it to Anna.Lee at Gmail.com or YouTube.com",
     "Send it to anna.lee@gmail.com or youtube.com"},
};

// The sign goes in front of the amount and cents take two digits, so two dollars and five cents is
// $2.05 and four dollars fifty is $4.50. Before "dollars" a pair such as "two fifty" is one
// number, $250, not an amount with cents. "a dollar" stays in words unless cents follow it. Pounds
// and cents by themselves keep their word after the digits. A percentage keeps the zeros that were
// said: 2.50%.
const std::vector<Case> kMoneyAndPercent = {
    {"the coffee costs a dollar fifty but a dollar a day",
     "The coffee costs $1.50 but a dollar a day"},
    {"ten dollars", "$10"},
    {"one dollar", "$1"},
    {"four dollars fifty", "$4.50"},
    {"four dollars and fifty cents", "$4.50"},
    {"two dollars and five cents", "$2.05"},
    {"two thousand five hundred dollars", "$2,500"},
    {"a million dollars", "$1 million"},
    {"two point five million dollars", "$2.5 million"},
    {"fifty euros", "€50"},
    {"fifty pounds", "50 pounds"},
    {"fifty cents", "50 cents"},
    {"it costs two fifty dollars", "It costs $250"},
    {"twenty percent", "20%"},
    {"three point five percent", "3.5%"},
    {"two point five zero percent", "2.50%"},
};

// A year has no comma, so the words around a number matter: "in two thousand twenty six" is 2026
// here, while kCardinals has 2,026 people. Two pairs also make a year, as nineteen ninety two
// gives 1992, but a unit after them makes an amount of it: "twenty twenty dollars" is $2,020 even
// right after a date.
const std::vector<Case> kYears = {
    {"nineteen ninety two", "1992"},
    {"in two thousand twenty six", "In 2026"},
    {"in two thousand and eight", "In 2008"},
    {"since nineteen oh five", "Since 1905"},
    {"the nineteen eighties", "The 1980s"},
    {"twenty ten", "2010"},
    {"nineteen eighties thousandth", "1980s 1,000th"},
    {"may tenth twenty twenty dollars", "May 10th $2,020"},
};

// Digits said one at a time are set side by side, not added up, and their count picks the layout:
// seven give 555-1234, ten give 415-555-0123, and three or five stand plain, 911 and 90210. The
// rows with "a" guard the border between two numbers: "twenty a million" must not be summed.
// "triple a" becomes AAA before "batteries", while "a double a pack" keeps its words.
const std::vector<Case> kDigitStrings = {
    {"five five five one two three four", "555-1234"},
    {"four one five five five five oh one two three", "415-555-0123"},
    {"call nine one one", "Call 911"},
    {"nine oh two one oh", "90210"},
    {"room one oh one", "Room 101"},
    {"open twenty four seven", "Open 24/7"},
    {"a fifty fifty chance of songs from the eighties", "A 50-50 chance of songs from the 80s"},
    {"buy four triple a batteries and a double a pack",
     "Buy four AAA batteries and a double a pack"},
    {"she is in her eighties", "She is in her eighties"},
    {"in four four a million", "In four four a million"},
    {"one one zero dollars", "$110"},      // as "110 dollars" is written
    {"twenty a million", "20 a million"},  // not "21 million"
    {"a million a million", "A million a million"},
    {"a million and a billion", "A million and a billion"},  // not "1,000,001 billion"
    {"two point twenty hundred thousand", "Two point 2 million"},
};

// Many names are also common words, such as bill, mark, may and will, so a capital depends on the
// neighbours: "Call Bill" but "Pay the bill". Rows with both uses in one line, like "Phone Bill
// about the phone bill", catch a rule that reaches too far as well as one that misses. Mom and Dad
// are capitals when used as names and lower case after "my" or "a", even if the input had the
// capital. An ordinary word such as "it" or "id" can become an acronym in the same way.
const std::vector<Case> kNames = {
    {"three p.m. john", "3 PM john"},  // no surname after an acronym
    {"text john that i'm on my way", "Text John that I'm on my way"},
    {"i think i'll go", "I think I'll go"},
    {"call bill", "Call Bill"},
    {"text mic that the mic is off", "Text Mike that the mic is off"},
    {"call john smith", "Call John Smith"},
    {"send a whatsapp message to john", "Send a WhatsApp message to John"},
    {"talk to grace about the bill", "Talk to Grace about the bill"},
    {"i want to mark the page", "I want to mark the page"},
    {"call doctor smith's office", "Call Doctor Smith's office"},
    {"schedule lunch with mark and my uncle bill", "Schedule lunch with Mark and my uncle Bill"},
    {"my aunt may come with grace", "My aunt may come with grace"},
    {"call uncle bill and see doctor patel", "Call Uncle Bill and see Doctor Patel"},
    {"phone bill about the phone bill", "Phone Bill about the phone bill"},
    {"find books by stephen king about the king of spain",
     "Find books by Stephen King about the king of Spain"},
    {"watch the tour de france in size nine shoes on mars",
     "Watch the Tour de France in size 9 shoes on Mars"},
    {"ask mia what time and how deep the pacific ocean is",
     "Ask Mia what time and how deep the Pacific Ocean is"},
    {"message the coach that sam changed the wifi", "Message the coach that Sam changed the Wi-Fi"},
    {"turn right onto main street and set the fan to speed three",
     "Turn right onto Main Street and set the fan to speed 3"},
    {"remind me to call mom and text my dad", "Remind me to call Mom and text my dad"},
    {"have dinner with grandma", "Have dinner with Grandma"},
    {"buy a present for dad from mom and dad", "Buy a present for Dad from Mom and Dad"},
    {"a new dad and a soccer mom", "A new dad and a soccer mom"},
    {"happy birthday mom", "Happy birthday Mom"},
    {"let mom know and switch to hdmi two", "Let Mom know and switch to HDMI 2"},
    {"send fifty dollars to mike and a message from tom but not the bill from will",
     "Send $50 to Mike and a message from Tom but not the bill from will"},
    {"the party is at mike's house and my apartment number is three b",
     "The party is at Mike's house and my apartment number is 3B"},
    {"happy new year and share my eta and the uv index",
     "Happy New Year and share my ETA and the UV index"},
    {"give it to the it desk at union square", "Give it to the IT desk at Union Square"},
    {"who won the nobel peace prize or a nobel prize",
     "Who won the Nobel Peace Prize or a Nobel Prize"},
    {"happy anniversary mom and dad", "Happy anniversary Mom and Dad"},
    {"call my mom and dad or call mom and dad", "Call my mom and dad or call Mom and Dad"},
    {"call my Mom and Dad", "Call my mom and dad"},
    {"hi mike see you at grandma's on thanksgiving",
     "Hi Mike see you at Grandma's on Thanksgiving"},
    {"mom's car and the soccer mom's van", "Mom's car and the soccer mom's van"},
    {"play taylor swift", "Play Taylor Swift"},
    {"pay the bill", "Pay the bill"},
    {"i live in new york", "I live in New York"},
    {"the united states", "The United States"},
    {"watch youtube on my iphone", "Watch YouTube on my iPhone"},
    {"play my mix on spotify", "Play my mix on Spotify"},
    {"send it on whatsapp and call an uber", "Send it on WhatsApp and call an Uber"},
    {"please zoom in on the target", "Please zoom in on the target"},
    {"turn on the tv", "Turn on the TV"},
    {"bring two forms of id", "Bring two forms of ID"},
    {"what's the weather on monday", "What's the weather on Monday"},
    {"merry christmas", "Merry Christmas"},
    {"i speak english", "I speak English"},
    {"london's weather", "London's weather"},
    {"flights to china", "Flights to China"},
    {"the china cabinet", "The china cabinet"},
    {"what is the population of japan", "What is the population of Japan"},
    {"the capital of turkey and a slice of turkey", "The capital of Turkey and a slice of turkey"},
    {"you may go", "You may go"},
    {"i may go and i will call", "I may go and I will call"},  // "I" is no first name
    {"tell mike i will pick him up", "Tell Mike I will pick him up"},
    {"i'll bill you", "I'll bill you"},
    {"in may", "In May"},
    {"we march on", "We march on"},
    {"in march", "In March"},
    {"a trip to los angeles", "A trip to Los Angeles"},
    {"happy new year's eve", "Happy New Year's Eve"},
    {"when did world war two end", "When did World War II end"},
    {"a trip to the statue of liberty", "A trip to the Statue of Liberty"},
};

// Another engine's digits and capitals are written by the same rules as the words.
const std::vector<Case> kDigitsWritten = {
    {"my flight leaves on December 23", "My flight leaves on December 23rd"},
    {"the meeting moved to April 4", "The meeting moved to April 4th"},
    {"tell Teixeira that I'll be late", "Tell Teixeira that I'll be late"},
    {"pay the Bill", "Pay the Bill"},
    {"i need 2 tickets", "I need two tickets"},
    {"what's 12 times eight", "What's 12 times 8"},
    {"wake me up at a quarter past 7", "Wake me up at a quarter past seven"},
    {"meet me at 20 past 6", "Meet me at twenty past six"},
    {"zero three 25 past nine", "Zero three 25 past nine"},           // words would join the three
    {"it was 1990 euros one past ten", "It was €1,990 one past 10"},  // and the amount
    {"turn the volume up to 11", "Turn the volume up to 11"},
    {"remind me in 20 minutes", "Remind me in 20 minutes"},
    {"at 2 PM", "At 2 PM"},
    {"book a table for 4 at 7:30 PM", "Book a table for four at 7:30 PM"},
    {"my flight leaves on december 23", "My flight leaves on December 23rd"},
    {"call 5 5 5 0 1 9 9", "Call 555-0199"},
    {"i was born on July 4th 1990", "I was born on July 4th, 1990"},
    {"born july fourth one nine nine oh", "Born July 4th, 1990"},
    {"born on July 25 one nine nine oh", "Born on July 25th, 1990"},
    {"on july fourth one nine nine oh three hundred people came",
     "On July 4th, 1990 300 people came"},
    {"on june 3 2026 at noon", "On June 3rd, 2026 at noon"},
    {"it was May 21st 2001", "It was May 21st, 2001"},
    {"we sold June 2500 units", "We sold June 2500 units"},  // no year
    {"we have $1200 or $4.5 or $1.5 million", "We have $1,200 or $4.50 or $1.5 million"},
    {"the 3rd of May 2020", "The 3rd of May 2020"},
    {"the PM said 05", "The PM said 05"},
};

// One test for each table, so that a failure names the group of rules it belongs to. A rule change
// often moves rows in several groups, because the same words occur in more than one table with
// different neighbours.
TEST(EnglishFormat, Cardinals) { expectTable(kCardinals); }
TEST(EnglishFormat, SmallNumbersStayWordsUnlessTheyMeasureOrLabel) { expectTable(kSmallNumbers); }
TEST(EnglishFormat, OrdinalsAndDates) { expectTable(kOrdinalsAndDates); }
TEST(EnglishFormat, Times) { expectTable(kTimes); }
// The same shape of number is read in different ways here. "at three fifty" after an oven is 350,
// while "at three thirty" after "pick me up" is 3:30; "one twenty three" is 1:23 after "meet me
// at" but 123 before "main street". A change to the time rules has to be checked against this
// table as well as kTimes.
TEST(EnglishFormat, HundredsAndStreets) { expectTable(kHundredsAndStreets); }
TEST(EnglishFormat, MoneyAndPercent) { expectTable(kMoneyAndPercent); }
TEST(EnglishFormat, Addresses) { expectTable(kAddresses); }
TEST(EnglishFormat, Years) { expectTable(kYears); }
TEST(EnglishFormat, DigitStrings) { expectTable(kDigitStrings); }
TEST(EnglishFormat, Names) { expectTable(kNames); }
TEST(EnglishFormat, DigitsAndCapitalsAreWrittenAsTheirWordsWouldBe) { expectTable(kDigitsWritten); }

// A table missing from this list would still pass its own test but skip the prefix and
// written-text checks. Pointers avoid copying the tables, which are namespace constants and
// outlive every test.
std::vector<const std::vector<Case>*> allTables() {
  return {&kCardinals,          &kSmallNumbers, &kOrdinalsAndDates, &kTimes,
          &kHundredsAndStreets, &kAddresses,    &kMoneyAndPercent,  &kYears,
          &kDigitStrings,       &kNames,        &kDigitsWritten};
}

// Partial results are prefixes: each formats, and a number in progress re-renders.
TEST(EnglishFormat, EveryPrefixFormats) {
  for (const auto* table : allTables()) {
    for (const Case& c : *table) {
      std::string words = c.words;
      for (size_t end = 0; end <= words.size(); ++end) {
        // Cuts fall only at a space or at the end of the row, so "nine hundred ninety" gives
        // "nine", "nine hundred" and the whole, and no half words. Going up to and including
        // size() is what brings in the complete row.
        if (end < words.size() && words[end] != ' ') continue;
        std::string written = english().format(words.substr(0, end));
        // The check is only that some text comes out, since a table holds the written form of a
        // whole row and not of its beginnings. It catches a rule that drops words when the one it
        // waits for, such as a unit or a month, has not come yet.
        EXPECT_EQ(written.empty(), end == 0) << words.substr(0, end);
      }
    }
  }
  // One number heard word by word. "two" is below ten and stays a word, "thousand" makes it 2,000,
  // "five" adds to it for 2,005, then "hundred" turns that five into 500 for 2,500, and "dollars"
  // puts a sign in front. Earlier characters change at every step, so a display of partial results
  // has to replace the text, not append to it.
  const std::vector<Case> growing = {{"two", "Two"},
                                     {"two thousand", "2,000"},
                                     {"two thousand five", "2,005"},
                                     {"two thousand five hundred", "2,500"},
                                     {"two thousand five hundred dollars", "$2,500"}};
  expectTable(growing);
}

// The written text is a fixed point, so a parent that formats again changes nothing.
TEST(EnglishFormat, WrittenTextFormatsToItself) {
  for (const auto* table : allTables()) {
    // The written column is both input and expectation. The rules must therefore know their own
    // output: "5 minutes" has to count as measured when it arrives as a digit, because a bare
    // digit can be turned back into a word, as "2 tickets" is.
    for (const Case& c : *table) EXPECT_EQ(english().format(c.written), c.written) << c.written;
  }
}

// whisper writes a British speaker's words in British English.
TEST(EnglishFormat, AmericanSpellingInTheUnitedStates) {
  // Spelling and capitals act together: Mum after "call" is a name and gives Mom, while "my mum's"
  // gives "my mom's". The unit is respelled as well as counted.
  EXPECT_EQ(english().format("call Mum in ten minutes my mum's car is ten metres away"),
            "Call Mom in 10 minutes my mom's car is 10 meters away");
  // An empty region selects American spelling, just as US does.
  EXPECT_EQ(newFormatter("en")->format("my favourite colour"), "My favorite color");
  // The region is the two letters after the separator, so GB is found and ".UTF-8" plays no part.
  // Names and digits follow the same rules as in en-US; only "Mum" and "metres" keep their
  // spelling.
  EXPECT_EQ(newFormatter("en_GB.UTF-8")->format("call Mum it is ten metres away"),
            "Call Mum it is 10 metres away");
}

TEST(EnglishFormat, LanguagesWithoutRulesPassThrough) {
  EXPECT_EQ(newFormatter("fr-FR")->format("dix minutes"), "dix minutes");
  EXPECT_EQ(newFormatter("en_GB.UTF-8")->format("ten minutes"), "10 minutes");
  // Empty input has no first word to capitalise and must come back empty.
  EXPECT_EQ(english().format(""), "");
}

// Works from the right, so a comma put in does not shift the places still to come: 1234567 has
// seven digits, at = 4 gives 1234,567 and at = 1 gives 1,234,567. Stopping at 0 keeps a comma off
// the front of 999. n must not be negative, as the minus sign would be counted as a digit.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// ICU spells sampled numbers out, with and without "and"; they must come back as digits.
TEST(EnglishFormat, NumbersSpelledByIcuComeBack) {
  // ICU reads this value as well as writing it, and its calls do nothing when it already holds a
  // failure, so it has to start at zero.
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedNumberFormat spell(icu::URBNF_SPELLOUT, icu::Locale::getUS(), status);
  ASSERT_TRUE(U_SUCCESS(status));
  // The fixed seed repeats the same numbers in every run with a given standard library, so a
  // failure can be reproduced. Another library may map the generator's output to other numbers.
  std::mt19937 random(7);
  // Both ends are included. It starts at 10 because smaller numbers standing alone stay words,
  // which grouped() could not match.
  std::uniform_int_distribution<int64_t> any(10, 1000000);
  for (int i = 0; i < 2000; ++i) {
    // The first hundred rounds take 10 to 109 in order, which covers the teens, the tens and the
    // step past a hundred. Random picks alone would seldom land there, with a range up to a
    // million.
    int64_t n = i < 100 ? 10 + i : any(random);
    // The plain rules give "one hundred five" and the verbose ones "one hundred and five"; both
    // must be written 105.
    for (const char16_t* rules : {u"%spellout-numbering", u"%spellout-numbering-verbose"}) {
      // Declared inside the loop because format appends to the string it is given; reusing it
      // would run two numbers together.
      icu::UnicodeString spelled;
      icu::FieldPosition position;
      spell.format(n, icu::UnicodeString(rules), spelled, position, status);
      std::string words;
      // Turns ICU's spelling into the form format expects, lower-case words with single spaces:
      // "twenty-five" becomes "twenty five". Commas are removed, not replaced, since a space
      // already follows them. The replacements change spelled itself, and toUTF8String appends to
      // words, which starts empty.
      spelled.findAndReplace("-", " ").findAndReplace(",", "").toUTF8String(words);
      // The upper bound is the one value in the range that keeps a scale word; 999,999 is still
      // written in digits.
      std::string expected = n == 1000000 ? "1 million" : grouped(n);
      // ASSERT ends the test at the first mismatch. One broken rule could otherwise report
      // thousands of the 4,000 comparisons.
      ASSERT_EQ(english().format(words), expected) << words;
    }
  }
}

TEST(EnglishFormat, YearsSpelledByIcuComeBack) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedNumberFormat spell(icu::URBNF_SPELLOUT, icu::Locale::getUS(), status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Steps of 7 visit 115 years, from 1300 to 2098. Since 7 shares no factor with 100, every ending
  // from 00 to 99 turns up at least once, including the ones below ten that need a zero in front.
  for (int64_t year = 1300; year < 2100; year += 7) {
    icu::UnicodeString spelled;
    icu::FieldPosition position;
    spell.format(year, icu::UnicodeString(u"%spellout-numbering-year"), spelled, position, status);
    std::string words;
    spelled.findAndReplace("-", " ").toUTF8String(words);
    // "since" is what marks the number as a year: 1300 must come back without a comma, while
    // kCardinals writes fifteen hundred by itself as 1,500. It also takes the capital of the first
    // word, leaving the number as the only other thing to compare.
    EXPECT_EQ(english().format("since " + words), "Since " + std::to_string(year)) << words;
  }
}

}  // namespace
}  // namespace velmora
