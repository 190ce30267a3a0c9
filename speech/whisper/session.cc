#include "speech/whisper/session.h"

#include <algorithm>
#include <cmath>

#include "speech/whisper/transcript.h"

namespace velmora {
namespace {

constexpr double kRate = 16000;
constexpr double kFrameSeconds = VoiceDetector::kFrame / kRate;

std::string joinedWords(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return b.empty() ? a : a + " " + b;
}

// The first words, at most most of them and of mostBytes.
std::string firstWords(const std::string& words, size_t most, size_t mostBytes) {
  size_t end = 0;
  for (size_t count = 0; count < most && end < words.size(); ++count) {
    size_t next = std::min(words.find(' ', end + (count > 0)), words.size());
    if (next > mostBytes) break;
    end = next;
  }
  return words.substr(0, end);
}

// whisper's text of segments [0, n).
std::string textOf(const std::vector<WhisperSegment>& segments, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += segments[i].text + " ";
  return text;
}

// The words of whisper's text that a window of seconds can hold, for formatter.
std::string wordsOf(const std::string& text, double seconds, const TranscriptFormatter& formatter) {
  auto most = static_cast<size_t>(2 + WhisperSession::kMostWordsPerSecond * seconds);
  std::string words = whisperWords(text, formatter.capitalises());
  return firstWords(withoutRestart(withoutLoops(words)), most, 8 * most);
}

}  // namespace

WhisperSession::WhisperSession(WhisperDecoder& decoder, const TranscriptFormatter& formatter,
                               VoiceDetector& voice, host::TaskFeed& task)
    : decoder_(decoder),
      formatter_(formatter),
      voice_(voice),
      task_(task),
      quietBefore_(static_cast<size_t>(kSettledLeadIn * kRate), 0.0f) {}

// The voice after the one that last changed the transcript: its words are in no result yet.
// That change may have come while its last word was still said; the word's rest, up to a gap
// between words, was heard with it ("20 minutes" written at "min", and the rest passed on came
// out "T minutes"). Without such voice, the quiet before the cut opens the next window.
WhisperSession::Unspoken WhisperSession::unspoken() const {
  constexpr size_t kFrame = VoiceDetector::kFrame;
  auto frameOf = [](double seconds) { return static_cast<size_t>(seconds / kFrameSeconds); };
  bool changed = spokenUntil_ > windowFrom_;
  size_t spoken = changed ? (spokenUntil_ - windowFrom_ + kFrame - 1) / kFrame : 0;
  spoken = std::min(spoken, voiced_.size());
  size_t onset = spoken, gap = changed ? frameOf(kWordGap) : 0;
  for (size_t quiet = 0; onset < voiced_.size() && !(voiced_[onset] && quiet >= gap); ++onset) {
    quiet = voiced_[onset] ? 0 : quiet + 1;
  }
  size_t from = std::max(onset - std::min(onset - spoken, frameOf(kLeadIn)),
                         voiced_.size() - std::min(voiced_.size(), frameOf(kMostUnspoken)));
  size_t sample = std::min(window_.size(), from * kFrame);
  return {{window_.begin() + static_cast<ptrdiff_t>(sample), window_.end()},
          {voiced_.begin() + static_cast<ptrdiff_t>(from), voiced_.end()}};
}

void WhisperSession::open(Unspoken left) {
  window_ = std::move(left.samples);
  voiced_ = std::move(left.voiced);
  voicedFrames_ = newVoice_ = stepVoice_ =
      static_cast<size_t>(std::count(voiced_.begin(), voiced_.end(), true));
  scattered_ = 0;
  settled_ = false;
}

void WhisperSession::add(const std::vector<int16_t>& samples) {
  for (int16_t s : samples) window_.push_back(s / 32768.0f);
  size_t before = voiced_.size();
  voice_.push(samples.data(), samples.size(), voiced_);
  auto added = static_cast<size_t>(std::count(voiced_.begin() + before, voiced_.end(), true));
  voicedFrames_ += added;
  newVoice_ += added;
  stepVoice_ += added;
  if (added > 0) settled_ = false;
}

double WhisperSession::windowSeconds() const { return window_.size() / kRate; }

bool WhisperSession::hasVoice() const {
  auto kept = voiced_.begin() + static_cast<ptrdiff_t>(std::min(scattered_, voiced_.size()));
  auto notYet = static_cast<size_t>(std::count(voiced_.begin(), kept, true));
  return (voicedFrames_ - notYet) * kFrameSeconds >= kLeastVoice;
}

// At a pause the window is decoded settled before its text is committed; that text came of the
// audio up to the voice's tail, whenever the pause was seen.
bool WhisperSession::decode(double through, bool onStep) {
  position_ += through;
  bool voice = hasVoice();
  if (voice) scattered_ = 0;
  size_t newVoice = onStep ? stepVoice_ : newVoice_;
  bool pause = voice && quietSeconds() >= kPause;
  if (voice && (newVoice * kFrameSeconds >= kNewVoice || (pause && !settled_))) {
    if (!decodeWindow(pause)) return false;
    newVoice_ = 0;
    std::string text = transcript();
    if (text != reported_) {
      reported_ = text;
      spokenUntil_ = windowFrom_ + window_.size() - quietFrames() * VoiceDetector::kFrame;
      double led = pause ? std::min(through, through - quietSeconds() + kTail) : through;
      if (task_.reportsPartials()) task_.reportThrough(RecognitionResult{{text}, false}, led);
    }
  }
  if (pause) commit(segments_.size());     // at any decode
  if (!onStep) return !task_.cancelled();  // else only the steps' decodes shape the window
  stepVoice_ = 0;
  bool hasText = voice && !segments_.empty();  // a long window's commit keeps the pace
  if (hasText && !hasText_) textFrom_ = position_;
  hasText_ = hasText;
  if (!voice) {
    segments_.clear();
    cutWindow(beforeFirstVoice());
    scattered_ =
        voiced_.size() - std::min(voiced_.size(), static_cast<size_t>(kLeadIn / kFrameSeconds));
  } else if (windowSeconds() > kLongestWindow) {
    commit(segments_.size());
  } else if (windowSeconds() > kLongWindow && segments_.size() >= 2) {
    commit(segments_.size() - 1);
  }
  return !task_.cancelled();
}

double WhisperSession::step() const {
  double grid = hasText_ ? kStep : kFirstStep;
  double left = grid - std::fmod(position_ - (hasText_ ? textFrom_ : 0), grid);
  return left < 0.005 ? left + grid : left;
}

// All but the lead-in; where the window's first voice came after digital silence, all but the
// lead-in before it, and no more than kMostScattered kept.
size_t WhisperSession::beforeFirstVoice() const {
  auto first =
      static_cast<size_t>(std::find(voiced_.begin(), voiced_.end(), true) - voiced_.begin());
  double keepFrom = windowSeconds() - kLeadIn;
  if (first < voiced_.size() && silenceBefore(first)) {
    keepFrom = std::max(first * kFrameSeconds - kLeadIn, windowSeconds() - kMostScattered);
  }
  keepFrom = std::min(keepFrom, windowSeconds() - kLeadIn);
  return keepFrom > 0 ? static_cast<size_t>(keepFrom * kRate) : 0;
}

// Digital silence as the voice detector hears it.
bool WhisperSession::silenceBefore(size_t frame) const {
  constexpr size_t kFrame = VoiceDetector::kFrame;
  size_t lead = static_cast<size_t>(kLeadIn / kFrameSeconds);
  for (size_t f = frame - std::min(frame, lead); f < frame; ++f) {
    auto from = window_.begin() + static_cast<ptrdiff_t>(f * kFrame);
    double energy = 0;
    for (auto s = from; s != from + kFrame; ++s) energy += double{*s} * *s;
    if (VoiceDetector::levelDb(energy) <= VoiceDetector::kDigitalSilence) return true;
  }
  return false;
}

size_t WhisperSession::quietFrames() const {
  auto lastVoice = std::find(voiced_.rbegin(), voiced_.rend(), true);
  return static_cast<size_t>(lastVoice - voiced_.rbegin());
}

double WhisperSession::quietSeconds() const {
  return static_cast<double>(quietFrames()) * kFrameSeconds;
}

void WhisperSession::finish(double through) {
  if (!hasVoice()) {
    segments_.clear();
  } else if ((newVoice_ * kFrameSeconds >= kNewVoice || !settled_) && !decodeWindow(true)) {
    return;
  }
  if (task_.cancelled()) return;
  std::string text = transcript();
  if (text.empty()) {
    task_.report(std::nullopt, RecognitionError{});
  } else {
    task_.reportThrough(RecognitionResult{{text}, true}, through);
  }
}

// The window is decoded up to kTail past its last voice: in a longer quiet the decoder makes
// words up. A settled decode hears the quiet before the window first. With less than its whole
// context whisper sometimes leaves out a short last sentence that the latest decode heard ("...
// for breakfast. Yes."); the whole context hears it. A settled decode caught in a loop keeps the
// words of the decode before (a step's: one that kept its words would look like a pause).
bool WhisperSession::decodeWindow(bool settled) {
  using Context = WhisperDecoder::Context;
  double voiceEnds = windowSeconds() - quietSeconds();
  double lead = settled ? quietBefore_.size() / kRate : 0;
  std::vector<float> heard = heardAudio(settled, voiceEnds);
  std::vector<WhisperSegment> before = settled ? segments_ : std::vector<WhisperSegment>{};
  std::string latest = textOf(before, before.size());
  if (!decodeHeard(heard, lead, voiceEnds, settled ? Context::kSettled : Context::kAudio)) {
    return false;
  }
  if (loopedAfter(before)) segments_ = std::move(before);
  if (settled && leftOutALastSentence(latest) && !decodeWhole(heard, lead, voiceEnds)) {
    return false;
  }
  settled_ = settled || heard.size() >= kWideEnough * kRate;
  return true;
}

// The whole context's words are taken only where they add to the settled decode's: it mishears
// too ("my flight leads on December 23rd").
bool WhisperSession::decodeWhole(const std::vector<float>& heard, double lead, double voiceEnds) {
  std::vector<WhisperSegment> settled = segments_;
  std::string words = windowWords();
  if (!decodeHeard(heard, lead, voiceEnds, WhisperDecoder::Context::kWhole)) return false;
  std::string whole = windowWords();
  if (sameWords(whole, words) || !startsWithWords(whole, words)) segments_ = std::move(settled);
  return true;
}

std::vector<float> WhisperSession::heardAudio(bool settled, double voiceEnds) const {
  size_t end = std::min(window_.size(), static_cast<size_t>((voiceEnds + kTail) * kRate));
  std::vector<float> heard;
  if (settled) heard = quietBefore_;
  heard.insert(heard.end(), window_.begin(), window_.begin() + static_cast<ptrdiff_t>(end));
  heard.resize(heard.size() + static_cast<size_t>(kSilenceAfter * kRate), 0.0f);
  return heard;
}

// The window's segments from a decode of heard, which has lead seconds before the window.
// Segments that start after the voice, or say again what the one before said or how it ended,
// are the decoder's own making.
bool WhisperSession::decodeHeard(const std::vector<float>& heard, double lead, double voiceEnds,
                                 WhisperDecoder::Context context) {
  auto segments = decoder_.decode(
      heard, [this] { return task_.cancelled(); }, context, lead + voiceEnds);
  if (!segments) return false;
  segments_.clear();
  for (WhisperSegment& segment : *segments) {
    segment.from = std::max(0.0, segment.from - lead);
    segment.to = std::max(0.0, segment.to - lead);
    bool again = !segments_.empty() &&
                 saysTheEndAgain(whisperWords(segments_.back().text), whisperWords(segment.text));
    if (segment.from < voiceEnds && !again) segments_.push_back(std::move(segment));
  }
  return true;
}

// Commits the first n segments' words; the window then starts where the next one does, its
// text to be decoded again (a pause straight after must not take it for decoded), or with the
// lead-in before the audio to come when all are committed.
void WhisperSession::commit(size_t n) {
  if (n < segments_.size()) settled_ = false;
  double seconds = n < segments_.size() ? segments_[n].from : windowSeconds();
  committed_ = joinedWords(committed_, wordsOf(textOf(segments_, n), seconds, formatter_));
  size_t cut =
      n < segments_.size()
          ? static_cast<size_t>(seconds * kRate)
          : window_.size() - std::min(window_.size(), static_cast<size_t>(kLeadIn * kRate));
  cutWindow(std::min(cut, window_.size()));
  segments_.clear();
}

void WhisperSession::cutWindow(size_t samples) {
  size_t frames = std::min(voiced_.size(), samples / VoiceDetector::kFrame);
  keepQuietBefore(samples, frames);
  windowFrom_ += samples;
  window_.erase(window_.begin(), window_.begin() + static_cast<ptrdiff_t>(samples));
  voicedFrames_ -= static_cast<size_t>(std::count(voiced_.begin(), voiced_.begin() + frames, true));
  voiced_.erase(voiced_.begin(), voiced_.begin() + static_cast<ptrdiff_t>(frames));
  scattered_ -= std::min(scattered_, frames);
}

// Keeps the frames the voice detector heard as quiet at the end of the window's first samples
// (its first frames), after the quiet kept before if they are all quiet: up to kSettledLeadIn.
void WhisperSession::keepQuietBefore(size_t samples, size_t frames) {
  size_t quiet = 0;
  while (quiet < frames && !voiced_[frames - 1 - quiet]) ++quiet;
  if (quiet < frames) quietBefore_.clear();
  size_t from = samples - std::min(samples, quiet * VoiceDetector::kFrame);
  quietBefore_.insert(quietBefore_.end(), window_.begin() + static_cast<ptrdiff_t>(from),
                      window_.begin() + static_cast<ptrdiff_t>(samples));
  auto most = static_cast<size_t>(kSettledLeadIn * kRate);
  if (quietBefore_.size() > most) {
    quietBefore_.erase(quietBefore_.begin(), quietBefore_.end() - static_cast<ptrdiff_t>(most));
  }
}

bool WhisperSession::loopedAfter(const std::vector<WhisperSegment>& before) const {
  auto words = [this](const std::vector<WhisperSegment>& segments) {
    return whisperWords(textOf(segments, segments.size()), formatter_.capitalises());
  };
  return !before.empty() && loops(words(segments_)) && !loops(words(before));
}

std::string WhisperSession::windowWords() const {
  return wordsOf(textOf(segments_, segments_.size()), windowSeconds(), formatter_);
}

bool WhisperSession::leftOutALastSentence(const std::string& latest) const {
  std::string now = windowWords();
  std::vector<std::string> starts = sentencesBefore(latest);
  bool more = !now.empty() && !sameWords(now, wordsOf(latest, windowSeconds(), formatter_));
  return more && std::any_of(starts.begin(), starts.end(), [&](const std::string& start) {
           return sameWords(now, wordsOf(start, windowSeconds(), formatter_));
         });
}

std::string WhisperSession::transcript() const {
  return formatter_.format(joinedWords(committed_, windowWords()));
}

}  // namespace velmora
