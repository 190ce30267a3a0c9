#include "testing/voices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/audio_files.h"
#include "testing/process.h"

namespace velmora::testing {

std::vector<int16_t> said(const std::string& text, const std::string& espeakVoice) {
  const std::string base = tempPath("said");
  std::ofstream(base + ".txt") << text << "\n";
  std::vector<std::string> voice =
      espeakVoice.empty()
          ? std::vector<std::string>{"text2wave",   "-eval", "(voice_cmu_us_slt_arctic_hts)",
                                     base + ".txt", "-o",    base + ".wav"}
          : std::vector<std::string>{"espeak-ng", "-v",          espeakVoice, "-s",         "120",
                                     "-f",        base + ".txt", "-w",        base + ".wav"};
  EXPECT_EQ(waitForExit(spawn(voice, {}, nullptr), 60), 0) << voice[0];
  EXPECT_EQ(waitForExit(spawn({"sox", base + ".wav", "-t", "raw", "-r", "16000", "-e", "signed",
                               "-b", "16", "-c", "1", base + ".raw"},
                              {}, nullptr),
                        60),
            0);
  std::vector<int16_t> samples = readRaw16(base + ".raw");
  for (const char* ext : {".txt", ".wav", ".raw"}) std::filesystem::remove(base + ext);
  return samples;
}

}  // namespace velmora::testing
