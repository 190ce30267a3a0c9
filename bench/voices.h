// Synthetic voices for the benchmarks: festival's and espeak-ng's, and three of Piper's neural
// voices, said by bench/say.py (scripts/setup bench installs them all); each text said once into
// a cache and resampled by sox to 16 kHz raw samples.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "testing/audio_files.h"
#include "testing/process.h"

namespace velmora::bench {

inline void run(const std::vector<std::string>& argv) {
  testing::waitForExit(testing::spawn(argv, {}, nullptr), 600);
}

struct Voice {
  const char* name;
  std::vector<std::string> (*command)(const std::string& textFile, const std::string& wav);
  bool natural;  // a neural voice trained on a person's recordings, not a mechanical one
};

// The command that says textFile into wav with Piper's voice.
inline std::vector<std::string> piper(const char* voice, const std::string& textFile,
                                      const std::string& wav) {
  return {SOURCE_DIR "/bench/say.py", voice, textFile, wav};
}

inline constexpr Voice kVoices[] = {
    {"slt",
     [](const std::string& text, const std::string& wav) {
       return std::vector<std::string>{"text2wave", "-eval", "(voice_cmu_us_slt_arctic_hts)",
                                       text,        "-o",    wav};
     },
     false},
    {"kal",
     [](const std::string& text, const std::string& wav) {
       return std::vector<std::string>{"text2wave", "-eval", "(voice_kal_diphone)",
                                       text,        "-o",    wav};
     },
     false},
    {"espeak",
     [](const std::string& text, const std::string& wav) {
       return std::vector<std::string>{"espeak-ng", "-v", "en-us", "-s", "140",
                                       "-f",        text, "-w",    wav};
     },
     false},
    {"lj",
     [](const std::string& text, const std::string& wav) {
       return piper("en_US-ljspeech-medium", text, wav);
     },
     true},
    {"john",
     [](const std::string& text, const std::string& wav) {
       return piper("en_US-john-medium", text, wav);
     },
     true},
    {"cori",
     [](const std::string& text, const std::string& wav) {
       return piper("en_GB-cori-high", text, wav);
     },
     true},
};

// The benchmarks' made audio, kept for the next run.
inline const std::string kMadeAudio = BIN_DIR "/conditions/";

// text said by voice, kept as name (without extension) in kMadeAudio.
inline std::vector<float> synthetic(const std::string& text, const Voice& voice,
                                    const std::string& name) {
  std::string base = kMadeAudio + name;
  if (!std::filesystem::exists(base + ".raw")) {
    std::filesystem::create_directories(kMadeAudio);
    std::ofstream(base + ".txt") << text << "\n";
    run(voice.command(base + ".txt", base + ".wav"));
    // -R: sox's dither seeded alike, so that every machine makes the same audio.
    run({"sox", "-R", base + ".wav", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c",
         "1", base + ".raw"});
  }
  return testing::floats(testing::readRaw16(base + ".raw"));
}

// The first count requests of the formatter's benchmark, as said (lower case).
inline std::vector<std::string> commandTexts(size_t count) {
  std::vector<std::string> texts;
  for (const Sentence& s : sentencesOf(SOURCE_DIR "/bench/format_sentences.tsv")) {
    if (texts.size() < count) texts.push_back(s.words);
  }
  return texts;
}

}  // namespace velmora::bench
