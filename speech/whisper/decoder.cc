#include "speech/whisper/decoder.h"

#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "speech/whisper/model_file.h"
#include "speech/whisper/spectrogram.h"
#include "speech/whisper/whisper_log.h"

namespace velmora {
namespace {

static_assert(Spectrogram::kBins == kWhisperFrequencyBins, "the model's filters fit our transform");

constexpr double kRate = 16000;
// The encoder's positions a second of audio fills, and the model's most.
constexpr int kContextPerSecond = 50, kWholeContext = 1500;
// Positions past the audio, half a second: without them whisper loops more, for more CPU than
// they cost. A settled decode's context past a short window is all margin already.
constexpr int kMargin = kContextPerSecond / 2;
// ggml's matrix products run a fifth faster on contexts of a multiple of this many positions
// (424 or 432 against 425) than on those between.
constexpr int kAlign = 8;
// A segment whisper itself finds more likely silence than speech is not speech.
constexpr float kNoSpeech = 0.6f;

int threads() { return 1; }

bool aborted(void* abort) { return (*static_cast<const std::function<bool()>*>(abort))(); }

// Where a pass ends before the end of the audio, whisper.cpp encodes and decodes the rest
// again: a whole decode's cost. With less speech left than a word takes it hears only the
// decoder's own making ("What? What?", ". . .", the pass's last sentence again).
constexpr double kLeastSpeechLeft = 0.2;

bool speechLeft(whisper_context*, whisper_state* state, void* speechEnds) {
  int segments = whisper_full_n_segments_from_state(state);
  if (segments == 0) return true;  // the first pass, or one after nothing was heard
  double passEnds = whisper_full_get_segment_t1_from_state(state, segments - 1) / 100.0;
  return *static_cast<const double*>(speechEnds) - passEnds >= kLeastSpeechLeft;
}

// Tokens a window of audio can hold: no one says more than four words (some six tokens) a
// second; past that the decoder is in a loop ("How far? How far? ... far far far").
int mostTokens(double seconds) { return 8 + static_cast<int>(6 * seconds); }

// What a decode may write: at most mostTokens, and no timestamp past the encoder's context.
// Trimmed to the audio, the context ends long before the model's 30 s, and a later timestamp
// points at nothing; whisper took one: "Text Olivia that dinner is at 7:30" came out "Textal",
// its segment ending at 16.28 s of 3.56 s of audio, the decode's end.
struct Bounds {
  int mostTokens;
  double seconds;  // of context
  const std::vector<int>& notes;
};

// whisper.cpp's non-speech tokens but ":", "@" and "/": the marks of what whisper writes for
// sounds ("(music)", "[BLANK_AUDIO]", "♪"), not those of "7:30", "support@example.com" or "1 1/2",
// without which it lost the words it could not write ("Forward this to support", "Add 1 1 1 1").
constexpr std::string_view kNotes[] = {
    "\"",  "#",   "(",  ")",   "*",   "+",  ";",  "<",   "=",  ">",  "[",   "\\",  "]",
    "^",   "_",   "`",  "{",   "|",   "}",  "~",  "「",  "」", "『", "』",  "<<",  ">>",
    "<<<", ">>>", "--", "---", "-(",  "-[", "('", "(\"", "((", "))", "(((", ")))", "[[",
    "]]",  "{{",  "}}", "♪♪",  "♪♪♪", "♩",  "♪",  "♫",   "♬",  "♭",  "♮",   "♯"};

// The tokens of kNotes and of each after a space, and whisper's " -" and " '" that begin a word.
std::vector<int> noteTokens(whisper_context* context) {
  std::vector<int> notes;
  for (int i = 0; i < whisper_n_vocab(context); ++i) {
    std::string_view token = whisper_token_to_str(context, i);
    std::string_view mark = token.starts_with(' ') ? token.substr(1) : token;
    bool note = std::find(std::begin(kNotes), std::end(kNotes), mark) != std::end(kNotes);
    if (note || token == " -" || token == " '") notes.push_back(i);
  }
  return notes;
}

void bound(whisper_context* context, whisper_state* state, const whisper_token_data*, int tokens,
           float* logits, void* data) {
  const Bounds& bounds = *static_cast<const Bounds*>(data);
  int vocabulary = whisper_n_vocab(context);
  for (int note : bounds.notes) logits[note] = -INFINITY;
  if (tokens >= bounds.mostTokens) {  // past its most, a sequence can only end
    whisper_token end = whisper_token_eot(context);
    for (int i = 0; i < vocabulary; ++i) {
      if (i != end) logits[i] = -INFINITY;
    }
    return;
  }
  // One timestamp a position of the context, counted from the pass's start, where the pass
  // before ended.
  int segments = whisper_full_n_segments_from_state(state);
  double from = segments ? whisper_full_get_segment_t1_from_state(state, segments - 1) / 100.0 : 0;
  int last = std::max(0, static_cast<int>(std::ceil((bounds.seconds - from) * kContextPerSecond)));
  for (int i = whisper_token_beg(context) + last + 1; i < vocabulary; ++i) logits[i] = -INFINITY;
}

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
  // With flash attention the decoder reads the encoder's output rounded up to 256 positions,
  // unmasked: past a trimmed context it would attend to an earlier window's audio (words of
  // the request before, or of this one before a commit, came back).
  params.flash_attn = false;
  std::optional<std::vector<float>> filters = readWhisperMelFilters(model_);
  if (!filters) return false;
  spectrogram_ = std::make_unique<Spectrogram>(std::move(*filters));
  context_ = whisper_init_from_file_with_params(model_.c_str(), params);
  if (context_) notes_ = noteTokens(context_);
  return context_ != nullptr;
}

std::optional<std::vector<WhisperSegment>> WhisperDecoder::decode(
    const std::vector<float>& audio, const std::function<bool()>& abort, Context context,
    double speechEnds) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.n_threads = threads();
  p.language = language_.c_str();
  p.detect_language = false;
  p.no_context = true;
  p.print_progress = p.print_realtime = p.print_timestamps = p.print_special = false;
  p.no_speech_thold = kNoSpeech;
  p.temperature_inc = 0;
  double seconds = audio.size() / kRate;
  int positions = static_cast<int>(std::ceil(seconds * kContextPerSecond)) + kMargin;
  if (context == Context::kSettled) {
    positions = std::max(positions, static_cast<int>(kSettledSeconds * kContextPerSecond));
  }
  positions = (positions + kAlign - 1) / kAlign * kAlign;
  p.audio_ctx = context == Context::kWhole ? kWholeContext : std::min(kWholeContext, positions);
  Bounds bounds{mostTokens(seconds), static_cast<double>(p.audio_ctx) / kContextPerSecond, notes_};
  p.logits_filter_callback = bound;
  p.logits_filter_callback_user_data = &bounds;
  p.encoder_begin_callback = speechLeft;
  p.encoder_begin_callback_user_data = &speechEnds;
  p.abort_callback = aborted;
  p.abort_callback_user_data = const_cast<std::function<bool()>*>(&abort);
  // The spectrogram is ours (whisper.cpp makes it when given samples); whisper.cpp decodes up
  // to the audio's end, the silence after it only heard by the encoder, as when it pads.
  const std::vector<float>& mel = spectrogram_->of(audio, 2 * p.audio_ctx);
  whisper_set_mel(context_, mel.data(), spectrogram_->frames(), spectrogram_->mels());
  p.duration_ms = 10 * Spectrogram::audioFrames(audio.size());
  bool decoded = p.duration_ms > 0 && whisper_full(context_, p, nullptr, 0) == 0;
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
