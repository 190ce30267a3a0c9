// The speech service on whisper.cpp: each recognizer's engine is one model decoding windows of
// speech as it grows, on the host's worker thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "service/speech.h"
#include "speech/host/host.h"

namespace velmora {

// A recognizer's engine on the model file, forced to language (a code the model knows);
// transcripts are written by the rules of locale's formatter. With a rawLog path, every sample
// the engine decodes is appended to that file as 16-bit PCM, to check what reached the model.
std::unique_ptr<host::Engine> newWhisperEngine(std::filesystem::path model, std::string language,
                                               std::string locale,
                                               std::filesystem::path rawLog = {});

// Whether this processor runs our whisper.cpp build. It is built for x86-64-v3 (AVX2, FMA,
// F16C: Haswell, Zen and later), so that one package runs on most processors of the last
// decade at nearly a native build's speed; an older one would stop at its first such
// instruction, so no neural model is offered there.
bool whisperRunsHere();

// A service of the one model file, for every locale whose language it knows; rawLog as above,
// shared by its recognizers.
std::unique_ptr<SpeechService> newWhisperSpeechService(std::filesystem::path model,
                                                       std::filesystem::path rawLog = {});

}  // namespace velmora
