// The model lookup: any identifier picks installed models only, each of its language, never a
// path made of the identifier.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "speech/models/model_lookup.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<InstalledModel> models = {
      {Engine::kPocketSphinx, "/ps/en-us", "en-us", {"en"}, 0},
      {Engine::kPocketSphinx, "/ps/de-de", "de-de", {"de"}, 0},
      {Engine::kWhisper, "/w/ggml-base.bin", "", {"en", "de", "fr"}, 9},
      {Engine::kWhisper, "/w/ggml-tiny.en.bin", "", {"en"}, 7}};
  std::string_view identifier(reinterpret_cast<const char*>(data), size);
  std::string language = languageOf(tagOf(identifier));
  for (const InstalledModel& chosen : chooseModels(models, identifier)) {
    bool known = false;
    for (const InstalledModel& model : models) known |= model.path == chosen.path;
    bool speaks = false;
    for (const std::string& l : chosen.languages) speaks |= l == language;
    if (!known || !speaks) std::abort();
  }
  return 0;
}
