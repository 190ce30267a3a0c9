// Test support: the recordings of Debian's pocketsphinx-testdata and word error rates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

inline constexpr char kTestData[] = "/usr/share/pocketsphinx/test/data";

struct Clip {
  std::string name;
  std::vector<int16_t> samples;  // 16 kHz mono
  std::string transcript;        // what is said, lower case
};

std::vector<int16_t> readRaw16(const std::string& path);
// The samples of a 16-bit PCM WAV file (the header is skipped).
std::vector<int16_t> readWav16(const std::string& path);
// "go forward ten meters".
Clip goForward();
// The five LibriVox clips with their transcripts.
std::vector<Clip> librivox();

// The stdin format of velmora-hear: little-endian 32-bit floats.
std::string floatBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> silence(double seconds);

// Word-level edit distance between hypothesis and reference over the reference's length.
double wordErrorRate(const std::vector<std::string>& hypotheses,
                     const std::vector<std::string>& references);

}  // namespace velmora::testing
