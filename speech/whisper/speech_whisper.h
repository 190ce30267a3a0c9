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
// transcripts are written by the rules of locale's formatter.
std::unique_ptr<host::Engine> newWhisperEngine(std::filesystem::path model, std::string language,
                                               std::string locale);

// A service of the one model file, for every locale whose language it knows.
// Whether this processor runs our whisper.cpp build. It is built for x86-64-v3 (AVX2, FMA,
// F16C: Haswell, Zen and later), so that one package runs on most processors of the last
// decade at nearly a native build's speed; an older one would stop at its first such
// instruction, so no neural model is offered there.
bool whisperRunsHere();

std::unique_ptr<SpeechService> newWhisperSpeechService(std::filesystem::path model);

}  // namespace velmora
