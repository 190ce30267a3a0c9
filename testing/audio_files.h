// Test support: the recordings of Debian's pocketsphinx-testdata and word error rates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/audio.h"
#include "service/speech.h"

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
// What the real recognizer reports for it, in written form.
inline constexpr char kGoForwardWritten[] = "Go forward 10 meters";
// The five LibriVox clips with their transcripts.
std::vector<Clip> librivox();
// The five spoken card names ("ten of clubs").
std::vector<Clip> cards();
// The LibriVox transcripts alone.
std::vector<std::string> librivoxTranscripts();

// The stdin format of velmora-hear: little-endian 32-bit floats.
std::string floatBytes(const std::vector<float>& samples);
std::string floatBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> silence(double seconds);
// samples with seconds of silence before and after.
std::vector<int16_t> padded(const std::vector<int16_t>& samples, double before, double after);
// The five LibriVox clips, each followed by gap seconds of silence: the stream of a talk with
// pauses.
std::vector<int16_t> librivoxWithGaps(double gap);
// 16-bit samples as floats in [-1, 1).
std::vector<float> floats(const std::vector<int16_t>& samples);

// Sounds of a room, as 16 kHz floats: digital silence; parts one after another; audio scaled
// by db and clipped at full scale; n samples of Gaussian noise, white or pink, of rms dBFS;
// audio with such noise added; a hiss (below).
std::vector<float> quiet(double seconds);
std::vector<float> joined(const std::vector<std::vector<float>>& parts);
std::vector<float> scaled(std::vector<float> audio, double db);
std::vector<float> noise(size_t n, bool pink, double rms, unsigned seed);
std::vector<float> withFloor(std::vector<float> audio, bool pink, double rms, unsigned seed);
// seconds of a hiss: uniform white noise in [-loudness, loudness), silence at loudness 0.
std::vector<float> hiss(double seconds, float loudness, unsigned seed);
// The level of audio[from, to) in dBFS RMS.
double rmsDb(const std::vector<float>& audio, size_t from, size_t to);
// Interleaved frames as a buffer of rate and channels.
std::shared_ptr<AudioPCMBuffer> bufferOf(const std::vector<float>& interleaved, double rate,
                                         uint32_t channels);
// 16 kHz mono audio appended to request in 20 ms buffers, and then its end.
void appendInSlices(AudioBufferRecognitionRequest& request, const std::vector<float>& audio);
void appendInSlicesAndEnd(AudioBufferRecognitionRequest& request, const std::vector<float>& audio);
// samples[at, at + n) as a 16 kHz mono buffer.
std::shared_ptr<AudioPCMBuffer> monoBuffer(const std::vector<int16_t>& samples, size_t at,
                                           size_t n);

}  // namespace velmora::testing
