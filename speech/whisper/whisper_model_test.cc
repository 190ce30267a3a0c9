// The installed neural models, converted by the project's pipeline, through whisper.cpp itself.
#include <gtest/gtest.h>
#include <whisper.h>

#include <cctype>

#include "speech/whisper/model_file.h"
#include "speech/whisper/spectrogram.h"
#include "speech/whisper/whisper_log.h"
#include "testing/audio_files.h"
#include "testing/whisper_models.h"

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
  // scripts/models installs tiny.en, base.en and base, each also as q8_0.
  ASSERT_GE(models.size(), 6u);
  std::vector<float> audio = testing::floats(testing::goForward().samples);
  for (const InstalledModel& model : models) {
    EXPECT_EQ(plain(transcribe(model.path, audio)), "go forward 10 meters") << model.path;
  }
}

struct Segment {
  std::string words;  // plain()
  int64_t from, to;   // centiseconds
};

// The segments whisper hears in audio, from the samples (whisper.cpp's own spectrogram) or from
// ours.
std::vector<Segment> segments(whisper_context* context, whisper_full_params params,
                              const std::vector<float>& audio, Spectrogram* ours) {
  int failed = 0;
  if (ours) {
    const std::vector<float>& mel = ours->of(audio, 2 * params.audio_ctx);
    whisper_set_mel(context, mel.data(), ours->frames(), ours->mels());
    params.duration_ms = 10 * Spectrogram::audioFrames(audio.size());
    failed = whisper_full(context, params, nullptr, 0);
  } else {
    failed = whisper_full(context, params, audio.data(), static_cast<int>(audio.size()));
  }
  std::vector<Segment> out;
  for (int i = 0; !failed && i < whisper_full_n_segments(context); ++i) {
    out.push_back({plain(whisper_full_get_segment_text(context, i)),
                   whisper_full_get_segment_t0(context, i),
                   whisper_full_get_segment_t1(context, i)});
  }
  return out;
}

// The same words, at times apart by no more than a near tie between two of whisper's times
// (0.2 s seen); its punctuation may differ ("clothes" and "clothes.").
void expectAlike(const std::vector<Segment>& ours, const std::vector<Segment>& own,
                 const std::string& label) {
  ASSERT_EQ(ours.size(), own.size()) << label;
  ASSERT_FALSE(own.empty()) << label;
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(ours[i].words, own[i].words) << label;
    EXPECT_NEAR(ours[i].from, own[i].from, 30) << label;
    EXPECT_NEAR(ours[i].to, own[i].to, 30) << label;
  }
}

// The engine makes the spectrogram itself: whisper hears from it what it hears from samples,
// over a context trimmed to the audio (the encoder then reads the silence after the audio from
// the spectrogram, as it reads whisper.cpp's padding) and over the whole 30 s. Its transform
// rounds otherwise than whisper.cpp's, so a near tie may fall the other way.
TEST(InstalledWhisperModels, OurSpectrogramGivesWhatWhisperCppsOwnDoes) {
  silenceWhisperLog();
  std::filesystem::path model = testing::smallestWhisperModel("en");
  std::optional<std::vector<float>> filters = readWhisperMelFilters(model);
  ASSERT_TRUE(filters) << model;
  Spectrogram ours(*filters);
  whisper_context_params load = whisper_context_default_params();
  load.use_gpu = false;
  whisper_context* context = whisper_init_from_file_with_params(model.c_str(), load);
  ASSERT_NE(context, nullptr);
  std::vector<testing::Clip> clips = testing::cards();
  clips.push_back(testing::goForward());
  for (const testing::Clip& clip : testing::librivox()) clips.push_back(clip);
  for (const testing::Clip& clip : clips) {
    std::vector<float> audio = testing::floats(clip.samples);
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 2;
    params.language = "en";
    params.print_progress = params.print_realtime = params.print_timestamps = false;
    params.no_context = true;    // no text of the decode before as a prompt
    params.temperature_inc = 0;  // no sampling, whose state goes on from decode to decode
    params.audio_ctx = (static_cast<int>(audio.size() / 320) + 25 + 7) / 8 * 8;
    expectAlike(segments(context, params, audio, &ours), segments(context, params, audio, nullptr),
                clip.name);
    if (clip.name == testing::goForward().name) {
      params.audio_ctx = 1500;
      expectAlike(segments(context, params, audio, &ours),
                  segments(context, params, audio, nullptr), clip.name + ", the whole context");
    }
  }
  whisper_free(context);
}

}  // namespace
}  // namespace velmora
