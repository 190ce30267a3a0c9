// The installed neural models, converted by the project's pipeline, through whisper.cpp itself.
#include <gtest/gtest.h>
#include <whisper.h>

#include <cctype>

#include "speech/whisper/model_file.h"
#include "speech/whisper/whisper_log.h"
#include "testing/audio_files.h"

namespace velmora {
namespace {

// Lower case, punctuation dropped, single spaces: whisper writes "Go forward 10 meters."
std::string plain(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ' && !out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string transcribe(const std::filesystem::path& model, const std::vector<float>& audio) {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* context = whisper_init_from_file_with_params(model.c_str(), params);
  if (!context) return "(not loaded)";
  whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  full.n_threads = 2;
  full.language = "en";
  full.no_timestamps = true;
  full.print_progress = full.print_realtime = full.print_timestamps = full.print_special = false;
  std::string text;
  if (whisper_full(context, full, audio.data(), static_cast<int>(audio.size())) == 0) {
    for (int i = 0; i < whisper_full_n_segments(context); ++i) {
      text += whisper_full_get_segment_text(context, i);
    }
  }
  whisper_free(context);
  return text;
}

TEST(InstalledWhisperModels, EachWritesTheCommand) {
  silenceWhisperLog();
  std::vector<InstalledModel> models = listWhisperModels();
  // scripts/models installs tiny.en and base, each also as q8_0.
  ASSERT_GE(models.size(), 4u);
  std::vector<float> audio = testing::floats(testing::goForward().samples);
  for (const InstalledModel& model : models) {
    EXPECT_EQ(plain(transcribe(model.path, audio)), "go forward 10 meters") << model.path;
  }
}

}  // namespace
}  // namespace velmora
