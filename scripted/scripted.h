// Test doubles of the speech and audio services. They play a scenario (JSON) and record every
// call as a line of text through a trace sink.
//
// Speech scenario keys: "auth" (status, default 3), "authDelayMs", "locales" (identifiers that
// have a recognizer; default: all), "defaultRecognizer" (default true), "onDevice" (default
// true), "traceSamples" (hex of appended samples in the trace), "loadMs" (each recognizer hears
// nothing for this long after it is made, as one loading its model), "lagMs" and "speed" (a
// lagging recognizer: it hears each 20 ms slice no sooner than lagMs after its append, and no
// faster than speed times real time; by default at once), "endDecodeMs" (after endAudio, the
// first slice it hears takes this long: one long decode under way), "tasks": one list of steps per
// task in creation order, "everyTask": the steps of the tasks "tasks" does not list. A step fires
// when its trigger holds, after the step before it:
//   {"after": "samples", "n": N}  the recognizer has heard N frames of the request
//   {"after": "endAudio"} / {"after": "cancel"}
//   {"after": "delay", "ms": M}   M ms after the step before (or the task's creation)
//   no "after": at once
// and delivers "text" (with "final") as a result and/or "error": true.
//
// Audio scenario, under "mic": "access" (default true), "accessDelayMs", "rate" (number or
// "nan"), "channels", "startMs" (start is held open this long, whatever comes), "start" (its
// result, default true), "buffers" (count), "frames", "periodMs", "value" (sample value),
// "lostAfter" (capture is lost after this many buffers: the interruption handler is called).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "service/audio.h"
#include "service/speech.h"

namespace velmora {

using TraceSink = std::function<void(const std::string& line)>;

std::unique_ptr<SpeechService> newScriptedSpeechService(nlohmann::json scenario, TraceSink trace);
std::unique_ptr<AudioService> newScriptedAudioService(nlohmann::json scenario, TraceSink trace);

// The test-only channel of the scripted programs: the scenario from VELMORA_SCENARIO (JSON
// text) and a trace appended, a line per write, to the file VELMORA_TRACE names.
nlohmann::json scenarioFromEnvironment();
TraceSink traceFromEnvironment();

}  // namespace velmora
