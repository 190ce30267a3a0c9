/*
 * Brings the process to the point where recognition can begin. startUp first settles the standard
 * descriptors, then stores the locale in the shared global and looks up a recognizer;
 * requestSpeechAuthorization then holds back the caller's continuation until the service answers.
 */
#include "program/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/event.h"

namespace velmora {

std::string locale;

void openStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // The lowest free number: fd itself, as the ones below are open.
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // A lower number comes back if an earlier open failed; closing it avoids leaving a descriptor
    // with the wrong access mode there.
    if (null >= 0 && null != fd) close(null);
  }
}

void lineBufferStdout() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void silenceStderr() {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDERR_FILENO);
  close(null);
}

void answerHelpOrVersion(int argc, char** argv, const char* name, const char* usage) {
  if (argc != 2) return;
  std::string_view option = argv[1];
  if (option == "--help" || option == "-h") {
    std::fputs(usage, stdout);
  } else if (option == "--version" || option == "-V") {
    std::printf("%s %s\n", name, VELMORA_VERSION);
  } else {
    return;
  }
  std::fflush(stdout);
  // _Exit skips stdio flushing as well as exit handlers and static destructors, hence the explicit
  // flush before it.
  std::_Exit(0);
}

std::string chooseLocale(int argc, char** argv, const std::string& fallback) {
  return argc > 1 ? std::string(argv[1]) : fallback;
}

std::shared_ptr<SpeechRecognizer> startUp(int argc, char** argv, const std::string& fallback) {
  // Must precede silenceStderr: with descriptor 2 closed, its open could return 2, and its final
  // close would shut it again.
  openStandardDescriptors();
  lineBufferStdout();
  silenceStderr();
  locale = chooseLocale(argc, argv, fallback);
  std::shared_ptr<SpeechRecognizer> recognizer = speechService().recognizerForLocale(locale);
  if (!recognizer) recognizer = speechService().defaultRecognizer();
  if (!recognizer) fail(Failure::kNoRecognizer);
  return recognizer;
}

void requestSpeechAuthorization(std::function<void()> authorised) {
  speechService().requestAuthorization([authorised](long status) {
    if (status != kAuthorized) fail(Failure::kSpeechOff);
    authorised();
  });
}

}  // namespace velmora
