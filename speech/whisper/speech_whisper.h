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
std::unique_ptr<SpeechService> newWhisperSpeechService(std::filesystem::path model);

}  // namespace velmora
