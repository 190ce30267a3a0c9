// The model lookup: any identifier picks one of the installed models or none; never a folder
// outside the list.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "real/model_lookup.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Model> models = listModels(kModelRoot);
  std::string_view identifier(reinterpret_cast<const char*>(data), size);
  std::optional<Model> model = findModel(models, identifier);
  if (!model) return 0;
  for (const Model& known : models) {
    if (known.tag == model->tag && known.acoustic == model->acoustic &&
        known.languageModel == model->languageModel && known.dictionary == model->dictionary) {
      return 0;
    }
  }
  std::abort();
}
