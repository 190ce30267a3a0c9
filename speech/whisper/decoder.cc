#include "speech/whisper/decoder.h"

#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "speech/whisper/whisper_log.h"

namespace velmora {
namespace {

constexpr double kRate = 16000;
// The encoder's positions a second of audio fills, and the model's most.
constexpr int kContextPerSecond = 50, kWholeContext = 1500;
// A segment whisper itself finds more likely silence than speech is not speech.
constexpr float kNoSpeech = 0.6f;

int threads() { return 1; }

bool aborted(void* abort) { return (*static_cast<const std::function<bool()>*>(abort))(); }

}  // namespace

WhisperDecoder::WhisperDecoder(std::filesystem::path model, std::string language)
    : model_(std::move(model)), language_(std::move(language)) {}

WhisperDecoder::~WhisperDecoder() {
  if (context_) whisper_free(context_);
}

bool WhisperDecoder::load() {
  silenceWhisperLog();
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  context_ = whisper_init_from_file_with_params(model_.c_str(), params);
  return context_ != nullptr;
}

std::optional<std::vector<WhisperSegment>> WhisperDecoder::decode(
    const std::vector<float>& audio, bool wide, const std::function<bool()>& abort) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.n_threads = threads();
  p.language = language_.c_str();
  p.detect_language = false;
  p.no_context = true;
  p.print_progress = p.print_realtime = p.print_timestamps = p.print_special = false;
  p.suppress_nst = true;
  p.no_speech_thold = kNoSpeech;
  if (!wide) p.temperature_inc = 0;  // no fallback: the next partial comes soon
  double seconds = audio.size() / kRate;
  p.audio_ctx = std::min(kWholeContext, static_cast<int>(std::ceil(seconds * kContextPerSecond)) +
                                            kContextPerSecond / 2);
  p.abort_callback = aborted;
  p.abort_callback_user_data = const_cast<std::function<bool()>*>(&abort);
  bool decoded = whisper_full(context_, p, audio.data(), static_cast<int>(audio.size())) == 0;
  if (abort()) return std::nullopt;
  std::vector<WhisperSegment> segments;
  if (!decoded) return segments;  // whisper.cpp failed on it: heard as nothing
  for (int i = 0; i < whisper_full_n_segments(context_); ++i) {
    if (whisper_full_get_segment_no_speech_prob(context_, i) > kNoSpeech) continue;
    segments.push_back({whisper_full_get_segment_text(context_, i),
                        whisper_full_get_segment_t0(context_, i) / 100.0,
                        whisper_full_get_segment_t1(context_, i) / 100.0});
  }
  return segments;
}

}  // namespace velmora
