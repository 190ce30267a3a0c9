// The audio service on the PulseAudio client library (PipeWire serves the same protocol).
#pragma once

#include <memory>

#include "service/audio.h"

namespace velmora {

// The server is the library's usual one (PULSE_SERVER, client.conf, the user's runtime
// socket); a missing server is never spawned.
std::unique_ptr<AudioService> newPulseAudioService();

}  // namespace velmora
