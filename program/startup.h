// The start-up both programs share, up to and including the speech authorisation gate.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/speech.h"

namespace velmora {

// The recognition locale, written once by startUp.
extern std::string locale;

// Opens /dev/null on whichever of stdin, stdout and stderr the parent left closed, so that no
// file the program opens later takes their number (and with it the event lines, or the reads
// of stdin).
void openStandardDescriptors();

// stdout line-buffered.
void lineBufferStdout();

// Points stderr at /dev/null: the libraries' own logs must not reach the parent, whose only
// channel is stdout.
void silenceStderr();

// With "--help" (or "-h") or "--version" (or "-V") as the first and only argument: writes
// usage, or the program's name and version, to stdout and ends with status 0, before anything
// else starts. Otherwise returns, and the argument is a locale as any other. Main thread, first in main.
void answerHelpOrVersion(int argc, char** argv, const char* name, const char* usage);

// The first argument verbatim (also when empty), or fallback when there is none.
std::string chooseLocale(int argc, char** argv, const std::string& fallback);

// The standard descriptors open, line buffering, stderr silenced, the locale, and the
// recognizer for it, else the default one.
// Without either, writes the no-recognizer error and ends with status 2. Main thread, first in
// main.
std::shared_ptr<SpeechRecognizer> startUp(int argc, char** argv, const std::string& fallback);

// Asks for speech authorisation. On the callback's thread: authorised runs when granted;
// otherwise the speech permission error is written and the process ends with status 3.
void requestSpeechAuthorization(std::function<void()> authorised);

}  // namespace velmora
