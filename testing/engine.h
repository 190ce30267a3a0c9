// Test support: the recognition engine called directly, the figure our service is held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ps_decoder_s;

namespace velmora::testing {

// One decoder with the service's configuration, loaded by the constructor; each call decodes
// one utterance with a hypothesis every 20 ms. With realTime, each 20 ms slice waits for its
// moment, as a live stream would deliver it (caches go cold between slices, as in a program).
class DirectEngine {
 public:
  DirectEngine();
  ~DirectEngine();
  DirectEngine(const DirectEngine&) = delete;
  DirectEngine& operator=(const DirectEngine&) = delete;

  // Returns the CPU seconds the utterance took; its transcript is in text().
  double decode(const std::vector<int16_t>& samples, bool realTime = false);
  const std::string& text() const { return text_; }

 private:
  ps_decoder_s* decoder_;
  std::string text_;
};

// A fresh decoder, one utterance; the transcript text (the engine's words).
std::string engineAlone(const std::vector<int16_t>& samples);

// Word-level edit distance between hypothesis and reference over the reference's length. Both
// are compared in written form, case aside: "Go forward 10 meters" matches "go forward ten
// meters", as the engine's own words do.
double wordErrorRate(const std::vector<std::string>& hypotheses,
                     const std::vector<std::string>& references);

}  // namespace velmora::testing
