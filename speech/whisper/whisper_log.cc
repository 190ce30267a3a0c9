/*
 * Replaces the log callbacks of whisper.cpp and ggml with one that drops every message.
 */
#include "speech/whisper/whisper_log.h"

#include <ggml.h>
#include <whisper.h>

namespace velmora {

namespace {
void quiet(ggml_log_level, const char*, void*) {}
}  // namespace

void silenceWhisperLog() {
  whisper_log_set(quiet, nullptr);
  ggml_log_set(quiet, nullptr);
}

}  // namespace velmora
