/*
 * Loads recorded clips and builds synthetic audio for tests, then packs either into the buffers or
 * bytes that the code under test takes. Recordings are read as 16-bit samples at 16 kHz, and
 * floats turns them into the form that the level, noise and buffer helpers work on. Lengths in
 * seconds become sample counts at that same rate, so audio of another rate must not be mixed in. A
 * file that cannot be opened gives empty data and not an error.
 */
#include "testing/audio_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace velmora::testing {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes are copied as they lie, so the file must have the host's byte order. An odd last byte is
// dropped: 9 bytes with skip 0 give 4 samples.
std::vector<int16_t> samplesOf(const std::string& bytes, size_t skip) {
  std::vector<int16_t> samples(bytes.size() > skip ? (bytes.size() - skip) / 2 : 0);
  std::memcpy(samples.data(), bytes.data() + skip, samples.size() * 2);
  return samples;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), {}};
}

}  // namespace

std::vector<int16_t> readRaw16(const std::string& path) { return samplesOf(readFile(path), 0); }

std::vector<int16_t> readWav16(const std::string& path) {
  std::string bytes = readFile(path);
  size_t data = bytes.find("data");
  // The samples start after the four letters of the chunk's name and its four-byte size. Without
  // such a chunk the usual 44-byte header is assumed.
  return samplesOf(bytes, data == std::string::npos ? 44 : data + 8);
}

Clip goForward() {
  return {"goforward", readRaw16(std::string(kTestData) + "/goforward.raw"),
          "go forward ten meters"};
}

// The clips of a folder whose transcription file has lines "<s> words </s> (name)".
std::vector<Clip> transcribed(const std::string& dir, const std::string& transcription) {
  // dir must end in a slash, because file names are appended to it directly.
  std::ifstream in(dir + transcription);
  std::vector<Clip> clips;
  for (std::string line; std::getline(in, line);) {
    // The last parenthesis opens the name, so earlier ones stay in the text. Lines without one are
    // skipped.
    size_t open = line.rfind('(');
    if (open == std::string::npos) continue;
    // With "(" at 20 and ")" at 24 this takes the three characters from 21 on.
    std::string name = line.substr(open + 1, line.rfind(')') - open - 1);
    std::string text = line.substr(0, open);
    for (const char* tag : {"<s>", "</s>"}) {
      if (size_t at = text.find(tag); at != std::string::npos) text.erase(at, std::strlen(tag));
    }
    // Splitting and joining again removes the spaces that the erased tags leave behind.
    std::vector<std::string> w = words(text);
    std::string joined;
    for (const std::string& word : w) joined += (joined.empty() ? "" : " ") + word;
    clips.push_back({name, readWav16(dir + name + ".wav"), joined});
  }
  return clips;
}

std::vector<Clip> librivox() {
  return transcribed(std::string(kTestData) + "/librivox/", "transcription");
}

std::vector<Clip> cards() {
  return transcribed(std::string(kTestData) + "/cards/", "cards.transcription");
}

// Reads the recordings as well, since the texts come through librivox().
std::vector<std::string> librivoxTranscripts() {
  std::vector<std::string> texts;
  for (const Clip& clip : librivox()) texts.push_back(clip.transcript);
  return texts;
}

std::string floatBytes(const std::vector<float>& samples) {
  std::string bytes(samples.size() * 4, '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::string floatBytes(const std::vector<int16_t>& samples) { return floatBytes(floats(samples)); }

std::vector<int16_t> silence(double seconds) {
  // A part of a sample is cut off; 0.25 s gives 4000 samples. seconds must not be negative.
  return std::vector<int16_t>(static_cast<size_t>(seconds * 16000), 0);
}

std::vector<int16_t> padded(const std::vector<int16_t>& samples, double before, double after) {
  std::vector<int16_t> out = silence(before);
  out.insert(out.end(), samples.begin(), samples.end());
  std::vector<int16_t> tail = silence(after);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<int16_t> librivoxWithGaps(double gap) {
  std::vector<int16_t> stream;
  for (const Clip& clip : librivox()) {
    std::vector<int16_t> part = padded(clip.samples, 0, gap);
    stream.insert(stream.end(), part.begin(), part.end());
  }
  return stream;
}

std::vector<float> floats(const std::vector<int16_t>& samples) {
  std::vector<float> out(samples.size());
  // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
  return out;
}

std::vector<float> quiet(double seconds) {
  return std::vector<float>(static_cast<size_t>(seconds * 16000), 0.f);
}

std::vector<float> joined(const std::vector<std::vector<float>>& parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<float> scaled(std::vector<float> audio, double db) {
  // Decibels of amplitude, hence 20: +20 dB multiplies by 10, and -6 dB by about 0.5.
  double gain = std::pow(10.0, db / 20);
  for (float& x : audio) x = std::clamp(static_cast<float>(x * gain), -1.f, 1.f);
  return audio;
}

// Pink by Paul Kellet's economical filter on the white noise.
std::vector<float> noise(size_t n, bool pink, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0, 1);
  std::vector<float> out(n);
  // The filter's memory, carried from sample to sample and started at zero.
  float b0 = 0, b1 = 0, b2 = 0;
  double sum = 0;
  for (float& x : out) {
    float w = gauss(random);
    if (pink) {
      b0 = 0.99765f * b0 + w * 0.0990460f;
      b1 = 0.96300f * b1 + w * 0.2965164f;
      b2 = 0.57000f * b2 + w * 1.0526913f;
      w = b0 + b1 + b2 + w * 0.1848f;
    }
    x = w;
    // Summed after the filter, so that the level below is that of the noise really returned.
    sum += double{w} * w;
  }
  // Scales by the wanted level over the measured one: for -20 dBFS the target is 0.1, so a
  // measured 2 gives a factor of 0.05. The max avoids dividing by zero when n is 0.
  double scale = std::pow(10.0, rms / 20) / std::sqrt(sum / std::max<size_t>(n, 1));
  for (float& x : out) x = static_cast<float>(x * scale);
  return out;
}

std::vector<float> hiss(double seconds, float loudness, unsigned seed) {
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  // The vector already holds zeros, and the distribution below needs its lower bound not to exceed
  // its upper one.
  if (loudness <= 0) return out;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> white(-loudness, loudness);
  for (float& x : out) x = white(random);
  return out;
}

double rmsDb(const std::vector<float>& audio, size_t from, size_t to) {
  double energy = 0;
  for (size_t i = from; i < to; ++i) energy += double{audio[i]} * audio[i];
  // Needs from < to, with to inside audio. The small term keeps the logarithm finite: digital
  // silence reads -120 dB.
  return 10 * std::log10(energy / static_cast<double>(to - from) + 1e-12);
}

std::vector<float> withFloor(std::vector<float> audio, bool pink, double rms, unsigned seed) {
  std::vector<float> floor = noise(audio.size(), pink, rms, seed);
  // The sum is not clipped, unlike in scaled, so it may pass full scale.
  for (size_t i = 0; i < audio.size(); ++i) audio[i] += floor[i];
  return audio;
}

std::shared_ptr<AudioPCMBuffer> bufferOf(const std::vector<float>& interleaved, double rate,
                                         uint32_t channels) {
  // An incomplete last frame is dropped: 5 values in 2 channels make 2 frames. channels must not
  // be 0.
  auto frames = static_cast<uint32_t>(interleaved.size() / channels);
  auto buffer = AudioPCMBuffer::create({rate, channels, false}, frames);
  buffer->setFrameLength(frames);
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      // Each channel has its own array: with 2 channels, frame 3 of channel 1 comes from
      // interleaved[7]. The size_t keeps the product from wrapping at 32 bits.
      buffer->floatChannelData()[c][i] = interleaved[size_t{i} * channels + c];
    }
  }
  return buffer;
}

std::shared_ptr<AudioPCMBuffer> monoBuffer(const std::vector<int16_t>& samples, size_t at,
                                           size_t n) {
  // at + n must not pass the end of samples, which is not checked.
  return bufferOf(floats({samples.begin() + at, samples.begin() + at + n}), 16000, 1);
}

void appendInSlices(AudioBufferRecognitionRequest& request, const std::vector<float>& audio) {
  for (size_t at = 0; at < audio.size(); at += 320) {
    // The last piece may be shorter: 700 samples go in as 320, 320 and 60.
    std::vector<float> piece(audio.begin() + at, audio.begin() + std::min(audio.size(), at + 320));
    request.appendAudioPCMBuffer(bufferOf(piece, 16000, 1));
  }
}

void appendInSlicesAndEnd(AudioBufferRecognitionRequest& request, const std::vector<float>& audio) {
  appendInSlices(request, audio);
  request.endAudio();
}

}  // namespace velmora::testing
