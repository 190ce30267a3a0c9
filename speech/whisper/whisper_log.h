// whisper.cpp and ggml log to stderr, which the programs never write.
#pragma once

namespace velmora {

// Turns both logs off, for the whole process. Any thread, any number of times.
void silenceWhisperLog();

}  // namespace velmora
