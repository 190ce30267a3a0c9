// Event lines: the only output of both programs, one compact JSON object per line on stdout.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <variant>

namespace velmora {

// A value is a text or the boolean true.
using Value = std::variant<std::string, bool>;
// One or two entries; the key order of the written object is not fixed.
using Event = std::map<std::string, Value>;

// The system's own message texts.
inline constexpr char kNoRecognizer[] = "Speech recognition is not available for this language";
inline constexpr char kSpeechOff[] =
    "Speech recognition is off for Velmora. Opening System Settings so you can turn it on.";
inline constexpr char kMicOff[] =
    "The microphone is off for Velmora. Opening System Settings so you can turn it on.";
inline constexpr char kNoMicrophone[] = "No microphone found";
inline constexpr char kMicStartFailed[] = "Could not start the microphone";

// The statuses of the ends without an error line (velmora-listen's final line).
inline constexpr int kExitOk = 0;
inline constexpr int kExitNothingRecognized = 5;

// Every failure with an error line: its message, its "perm" value (or none) and exit status.
enum class Failure { kNoRecognizer, kSpeechOff, kMicOff, kNoMicrophone, kMicStartFailed };
struct FailureLine {
  const char* message;
  const char* perm;  // null: the line has no "perm" key
  int status;
};
inline constexpr FailureLine kFailures[] = {
    {kNoRecognizer, nullptr, 2}, {kSpeechOff, "speech", 3},     {kMicOff, "mic", 3},
    {kNoMicrophone, nullptr, 4}, {kMicStartFailed, nullptr, 4},
};
constexpr const FailureLine& lineOf(Failure failure) {
  return kFailures[static_cast<int>(failure)];
}
// The error event of failure.
Event errorEvent(Failure failure);

// Hands the event, as one line, to the writer thread, which writes the lines to stdout in the
// order they came, each whole. Any thread; waits only while kMaxUnwritten bytes of lines wait
// for a parent that does not read, so a slow parent never stalls the recognizer within a
// dictation's worth of lines, and memory stays bounded. A failure (for instance invalid UTF-8)
// writes nothing and is dropped.
void out(const Event& event);
inline constexpr size_t kMaxUnwritten = 8 << 20;

// Waits until every line handed to out so far has been written. Any thread.
void drainOutput();

// The JSON text of an event without the line feed (bytes that are not UTF-8 written as
// U+FFFD), or nothing when it cannot be serialised.
bool serialise(const Event& event, std::string& line);

// Ends the process with status, from any thread, once every line handed to out has been
// written, without running exit handlers or static destructors while other threads still run.
[[noreturn]] void end(int status);

// The process ends once, with one terminal line: the first caller, on any thread, is let on to
// write its line and end; any later caller waits here for that end and never returns.
void claimEnding();

// Writes failure's error line and ends with its status, unless the process is ending already.
// Any thread.
[[noreturn]] void fail(Failure failure);

}  // namespace velmora
