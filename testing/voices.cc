/*
 * Runs command-line speech and audio tools on temporary files and hands back 16-bit samples.
 * Speech goes from text to a WAV and then, through sox, to headerless 16 kHz mono; the echo takes
 * samples in that raw form and returns them in it. A command that exits with an error fails the
 * test but does not stop the function, so the later steps still run.
 */
#include "testing/voices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/audio_files.h"
#include "testing/process.h"

namespace velmora::testing {
namespace {

void sox(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sox"};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(waitForExit(spawn(argv, {}, nullptr), 60), 0) << "sox";
}

// Raw files have no header, so sox must be told the format; these options apply to the file named
// right after them.
const std::vector<std::string> kRaw = {"-t",     "raw", "-r", "16000", "-e",
                                       "signed", "-b",  "16", "-c",    "1"};

std::vector<std::string> raw(const std::string& file) {
  std::vector<std::string> args = kRaw;
  args.push_back(file);
  return args;
}

}  // namespace

std::vector<int16_t> said(const std::string& text, const std::string& espeakVoice,
                          int wordsPerMinute) {
  const std::string base = tempPath("said");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // synthesiser starts.
  std::ofstream(base + ".txt") << text << "\n";
  // Only espeak-ng gets wordsPerMinute; festival's voice ignores it.
  std::vector<std::string> voice =
      espeakVoice.empty()
          ? std::vector<std::string>{"text2wave",   "-eval", "(voice_cmu_us_slt_arctic_hts)",
                                     base + ".txt", "-o",    base + ".wav"}
          : std::vector<std::string>{
                "espeak-ng",   "-v", espeakVoice,  "-s", std::to_string(wordsPerMinute), "-f",
                base + ".txt", "-w", base + ".wav"};
  EXPECT_EQ(waitForExit(spawn(voice, {}, nullptr), 60), 0) << voice[0];
  std::vector<std::string> convert = raw(base + ".raw");
  // The WAV goes first, as input, without options since its header gives its format.
  convert.insert(convert.begin(), base + ".wav");
  sox(convert);
  std::vector<int16_t> samples = readRaw16(base + ".raw");
  for (const char* ext : {".txt", ".wav", ".raw"}) std::filesystem::remove(base + ext);
  return samples;
}

std::vector<int16_t> echoed(const std::vector<int16_t>& samples) {
  const std::string dry = tempPath("dry.raw"), wet = tempPath("wet.raw");
  // Two bytes a sample: one second is 16000 samples, 32000 bytes.
  std::ofstream(dry, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * 2));
  std::vector<std::string> args = raw(dry), out = raw(wet);
  args.insert(args.begin(), "-R");  // the same dither every run, on every machine
  args.insert(args.end(), out.begin(), out.end());
  // Reverberance, damping, room scale (%), stereo depth, pre-delay (ms).
  for (const char* a : {"reverb", "60", "50", "80", "100", "20"}) args.push_back(a);
  sox(args);
  std::vector<int16_t> heard = readRaw16(wet);
  std::filesystem::remove(dry);
  std::filesystem::remove(wet);
  return heard;
}

}  // namespace velmora::testing
