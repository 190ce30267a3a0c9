// Test support: a stream recognised as velmora-hear recognises it, cut into tasks.
#pragma once

#include <cstdint>
#include <vector>

#include "service/speech.h"

namespace velmora::testing {

// samples appended in pieces of 1001 (no frame's size) to a request for recognizer, whose task
// is cancelled once cuts' next figure of seconds is heard, its unheard audio handed to a new
// request and task; the last is given the audio's end. True once that task ended within
// timeout seconds.
bool recogniseInCuts(SpeechService& service, SpeechRecognizer& recognizer,
                     const std::vector<int16_t>& samples, const std::vector<double>& cuts,
                     double timeout);

}  // namespace velmora::testing
