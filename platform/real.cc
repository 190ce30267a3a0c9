#include "audio/pulse/audio_pulse.h"
#include "speech/pocketsphinx/speech_pocketsphinx.h"

namespace velmora {

SpeechService& speechService() {
  static SpeechService* service = newPocketSphinxSpeechService().release();
  return *service;
}

AudioService& audioService() {
  static AudioService* service = newPulseAudioService().release();
  return *service;
}

}  // namespace velmora
