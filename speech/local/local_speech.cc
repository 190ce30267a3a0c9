#include "speech/local/local_speech.h"

#include "speech/host/host.h"
#include "speech/pocketsphinx/models.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/speech_whisper.h"

namespace velmora {
namespace {

std::unique_ptr<host::Engine> engineOf(const InstalledModel& model, const std::string& identifier) {
  if (model.engine == Engine::kWhisper) {
    return newWhisperEngine(model.path, languageOf(tagOf(identifier)), tagOf(identifier));
  }
  std::optional<PocketSphinxModel> folder = readPocketSphinxModel(model.path);
  return folder ? newPocketSphinxEngine(*folder) : nullptr;
}

}  // namespace

std::vector<InstalledModel> installedModels() {
  std::vector<InstalledModel> models = listWhisperModels();
  std::vector<InstalledModel> folders = listPocketSphinxModels();
  models.insert(models.end(), folders.begin(), folders.end());
  return models;
}

std::unique_ptr<SpeechService> newLocalSpeechService(std::vector<InstalledModel> models) {
  return host::newEngineService([models = std::move(models)](const std::string& identifier) {
    std::vector<InstalledModel> chosen = chooseModels(models, identifier);
    return chosen.empty() ? nullptr : engineOf(chosen.front(), identifier);
  });
}

std::unique_ptr<SpeechService> newLocalSpeechService() {
  return newLocalSpeechService(installedModels());
}

}  // namespace velmora
