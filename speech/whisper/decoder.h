// One whisper.cpp context: a model loaded once, decoding windows of 16 kHz audio. Not
// thread-safe: it lives on its recognizer's worker thread.
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct whisper_context;

namespace velmora {

class Spectrogram;

struct WhisperSegment {
  std::string text;         // as whisper writes it
  double from = 0, to = 0;  // seconds into the window
};

class WhisperDecoder {
 public:
  // language: a code the model knows ("en"), forced, never detected.
  WhisperDecoder(std::filesystem::path model, std::string language);
  ~WhisperDecoder();
  WhisperDecoder(const WhisperDecoder&) = delete;
  WhisperDecoder& operator=(const WhisperDecoder&) = delete;

  // Loads the model; false when whisper.cpp cannot (or its filter bank cannot be read).
  bool load();
  // How much context the encoder sees: as much as the audio fills; kSettledSeconds of it for
  // text to be kept; or the model's whole 30 s. The model learnt from 30 s windows, and the
  // shorter its context the more it loops or mishears (a sixth of the commands' errors go at
  // 8 s; 10 s kept no more words, for a tenth more CPU).
  enum class Context { kAudio, kSettled, kWhole };
  static constexpr double kSettledSeconds = 8;
  // The segments of audio in which whisper heard speech, or nullopt when abort said so first.
  // Greedy, without whisper's fallback to sampling: where greedy search gives up, sampling only
  // looped. The audio holds no speech past speechEnds seconds into it (by default, speech may
  // run to its end).
  std::optional<std::vector<WhisperSegment>> decode(const std::vector<float>& audio,
                                                    const std::function<bool()>& abort,
                                                    Context context = Context::kAudio,
                                                    double speechEnds = INFINITY);

 private:
  const std::filesystem::path model_;
  const std::string language_;
  whisper_context* context_ = nullptr;
  std::unique_ptr<Spectrogram> spectrogram_;
  std::vector<int> notes_;  // the tokens of what whisper writes for sounds: "(", "[", "♪"
};

}  // namespace velmora
