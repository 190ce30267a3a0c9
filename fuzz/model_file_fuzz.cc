// The whisper model check and the filter bank's reader: any bytes are refused or accepted
// without reading past them, an accepted file's hyperparameters are sane, and a filter bank
// read has a row for each mel.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "speech/whisper/model_file.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::optional<WhisperHeader> header = checkWhisperModel(in, size);
  if (header && (header->nAudioState % header->nAudioHead != 0 || header->languages().empty())) {
    std::abort();
  }
  std::istringstream again(std::string(reinterpret_cast<const char*>(data), size));
  std::optional<std::vector<float>> filters = readWhisperMelFilters(again, size);
  if (filters && (filters->empty() || filters->size() % kWhisperFrequencyBins != 0)) std::abort();
  return 0;
}
