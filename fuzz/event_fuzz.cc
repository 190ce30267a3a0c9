// The event writer: any bytes as a transcript give one JSON object without a raw line feed that
// reads back as the same text when the bytes are UTF-8, and as UTF-8 with U+FFFD for the
// stray bytes when they are not.
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "base/event.h"

using namespace velmora;

bool validUtf8(const std::string& text) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
  return error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING ||
         U_SUCCESS(error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"partial", "utterance", "final"}) {
    std::string line;
    if (!serialise({{key, text}}, line)) std::abort();
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
    nlohmann::json back = nlohmann::json::parse(line);
    if (!back.is_object() || back.size() != 1) std::abort();
    const std::string& read = back[key].get_ref<const std::string&>();
    if (!validUtf8(read)) std::abort();
    if (validUtf8(text) ? read != text : read.find("\xef\xbf\xbd") == std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
