/*
 * Readies a program's standard streams, settles the locale and finds a recognizer for it, then
 * gates further work on speech permission. Failures are reported through out before end is called,
 * with 2 for no recognizer and 3 for refused permission.
 */
#include "common/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/event.h"

namespace velmora {

std::string locale;

void lineBufferStdout() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void silenceStderr() {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDERR_FILENO);
  close(null);
}

std::string chooseLocale(int argc, char** argv, const std::string& fallback) {
  return argc > 1 ? std::string(argv[1]) : fallback;
}

std::shared_ptr<SpeechRecognizer> startUp(int argc, char** argv, const std::string& fallback) {
  lineBufferStdout();
  silenceStderr();
  locale = chooseLocale(argc, argv, fallback);
  std::shared_ptr<SpeechRecognizer> recognizer = speechService().recognizerForLocale(locale);
  // locale keeps the requested identifier even when the default recognizer is the one returned.
  if (!recognizer) recognizer = speechService().defaultRecognizer();
  if (!recognizer) {
    out({{"error", kNoRecognizer}});
    end(2);
  }
  return recognizer;
}

void requestSpeechAuthorization(std::function<void()> authorised) {
  speechService().requestAuthorization([authorised](long status) {
    if (status != kAuthorized) {
      out({{"error", kSpeechOff}, {"perm", "speech"}});
      end(3);
    }
    authorised();
  });
}

}  // namespace velmora
