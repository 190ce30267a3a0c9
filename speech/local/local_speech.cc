/*
 * Gathers the models that each engine finds installed and, for a locale, builds an engine for the
 * best match.
 */
#include "speech/local/local_speech.h"

#include "speech/host/host.h"
#include "speech/models/model_lookup.h"
#include "speech/pocketsphinx/models.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/speech_whisper.h"

namespace velmora {

std::unique_ptr<SpeechService> newLocalSpeechService() {
  std::vector<InstalledModel> models;
  // Models left out here can't outrank PocketSphinx's in the choice below.
  if (whisperRunsHere()) models = listWhisperModels();
  std::vector<PocketSphinxModel> folders = readPocketSphinxModels();
  for (const PocketSphinxModel& folder : folders) models.push_back(installedModel(folder));
  // The lambda keeps copies of both lists, since the service calls it after this function has
  // returned.
  return host::newEngineService(
      [models, folders](const std::string& identifier) -> std::unique_ptr<host::Engine> {
        std::vector<InstalledModel> chosen = chooseModels(models, identifier);
        if (chosen.empty()) return nullptr;
        const InstalledModel& best = chosen.front();
        std::string tag = tagOf(identifier);
        if (best.engine == Engine::kWhisper) {
          return newWhisperEngine(best.path, languageOf(tag), tag);
        }
        // An InstalledModel carries only a path, so the folder it came from is found again by
        // comparing paths.
        for (const PocketSphinxModel& folder : folders) {
          if (installedModel(folder).path == best.path) return newPocketSphinxEngine(folder);
        }
        return nullptr;
      });
}

}  // namespace velmora
