/*
 * Links the scripted services in as the program's platform, each built from the environment on
 * first use.
 */
#include "scripted/scripted.h"

namespace velmora {

SpeechService& speechService() {
  // Released, so no exit-time destructor runs.
  static SpeechService* service =
      newScriptedSpeechService(scenarioFromEnvironment(), traceFromEnvironment()).release();
  return *service;
}

AudioService& audioService() {
  static AudioService* service =
      newScriptedAudioService(scenarioFromEnvironment(), traceFromEnvironment()).release();
  return *service;
}

}  // namespace velmora
