// The whisper model check: any bytes are refused or accepted without reading past them, and an
// accepted file's hyperparameters are sane.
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
  return 0;
}
