/*
 * Creates each service on its first call and releases it from its owning pointer, so no destructor
 * runs at exit.
 */
#include "audio/pulse/audio_pulse.h"
#include "speech/local/local_speech.h"

namespace velmora {

SpeechService& speechService() {
  static SpeechService* service = newLocalSpeechService().release();
  return *service;
}

AudioService& audioService() {
  static AudioService* service = newPulseAudioService().release();
  return *service;
}

}  // namespace velmora
