// whisper.cpp's model files: checked before the engine's loader sees them, and listed for the
// lookup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "speech/models/model_lookup.h"

namespace velmora {

// Where converted models are installed: by their packages, then by hand or scripts/models.
inline const std::vector<std::filesystem::path> kWhisperRoots = {"/usr/share/velmora/models",
                                                                 "/usr/local/share/velmora/models"};

struct WhisperHeader {
  int32_t nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer;
  int32_t nTextCtx, nTextState, nTextHead, nTextLayer, nMels;
  int32_t ftype;  // the weights' type: 0 float, 1 half, else a quantization
  bool multilingual() const { return nVocab >= 51865; }
  // Whisper's language codes that the model knows, in its token order.
  std::vector<std::string> languages() const;
  int accuracy() const;  // as InstalledModel's
  bool live() const;     // as InstalledModel's
};

// The file's header when the whole file is a model whisper.cpp can load: its magic, sane
// hyperparameters, the mel filter bank and vocabulary they call for, and exactly the tensors
// they call for, each with its name, shape, type and size, ending at the end of the file. The
// weights themselves are skipped, not read. nullopt for anything else: empty, truncated,
// another version or layout, trailing bytes.
std::optional<WhisperHeader> checkWhisperModel(std::istream& in, uint64_t size);
std::optional<WhisperHeader> checkWhisperModel(const std::filesystem::path& file);

// The frequency bins of whisper's 400-sample transform, a weight for each in a mel's filter.
inline constexpr int32_t kWhisperFrequencyBins = 201;

// The mel filter bank of a model file: nMels rows of kWhisperFrequencyBins weights.
std::optional<std::vector<float>> readWhisperMelFilters(std::istream& in, uint64_t size);
std::optional<std::vector<float>> readWhisperMelFilters(const std::filesystem::path& file);

// The checked ggml-*.bin files under roots, for the lookup.
std::vector<InstalledModel> listWhisperModels(
    const std::vector<std::filesystem::path>& roots = kWhisperRoots);

}  // namespace velmora
