/*
 * Extracts the property-list section from both built programs with objcopy, requires the two texts
 * to match, then checks one of them for a fixed sequence of fragments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testing/process.h"

namespace velmora::testing {
namespace {

std::string plistOf(const std::string& binary) {
  // Naming a second output file keeps objcopy from rewriting the program under test.
  std::string path = tempPath("plist"), copy = tempPath("copy");
  std::string command =
      "objcopy --dump-section .velmora.plist=" + path + " " + binary + " " + copy + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  std::remove(path.c_str());
  std::remove(copy.c_str());
  // The section includes the array's terminating NUL, so the text is cut there; with no NUL, npos
  // keeps it whole.
  return text.substr(0, text.find('\0'));
}

TEST(PropertyList, BothProgramsCarryTheSameOne) {
  std::string hear = plistOf(program("velmora-hear"));
  EXPECT_EQ(hear, plistOf(program("velmora-listen")));
  size_t at = 0;
  for (const char* part :
       {"<plist version=\"1.0\">", "<key>CFBundleIdentifier</key>", "<key>CFBundleName</key>",
        "<string>velmora-listen</string>", "<key>NSMicrophoneUsageDescription</key>",
        "<string>Velmora listens when you press the mic to give the assistant "
        "a voice command.</string>",
        "<key>NSSpeechRecognitionUsageDescription</key>",
        "<string>Velmora turns what you say into text for the "
        "assistant.</string>"}) {
    // Each search starts at the previous match, so a fragment that occurs only earlier in the text
    // fails.
    size_t found = hear.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found;
  }
}

}  // namespace
}  // namespace velmora::testing
