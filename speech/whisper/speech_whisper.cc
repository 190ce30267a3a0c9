// The engine's loop: audio is looked at as it comes but taken only when decoded, in the
// session's steps of the request's audio (so the same audio gives the same decodes whatever its
// pace), or all at once when none has come for kStall (the caller gave all it will for now).
// What is not taken stays the request's: a cancelled task gives it back.
#include "speech/whisper/speech_whisper.h"

#include <deque>
#include <fstream>
#include <future>

#include "base/event.h"
#include "speech/frontend/convert.h"
#include "speech/frontend/voice.h"
#include "speech/models/model_lookup.h"
#include "speech/whisper/decoder.h"
#include "speech/whisper/model_file.h"
#include "speech/whisper/session.h"
#include "text/formatter.h"

namespace velmora {
namespace {

using Next = host::TaskFeed::Next;
constexpr std::chrono::milliseconds kStall{150};

// The audio shown to the engine and not yet taken.
class Shown {
 public:
  void add(std::vector<AudioSpan>& fresh) {
    for (AudioSpan& span : fresh) {
      seconds_ += span.seconds();
      spans_.push_back(std::move(span));
    }
  }
  double seconds() const { return seconds_; }
  size_t size() const { return spans_.size(); }
  // The fewest first spans that make seconds, or all.
  size_t through(double seconds) const {
    double sum = 0;
    for (size_t n = 0; n < spans_.size(); ++n) {
      if ((sum += spans_[n].seconds()) >= seconds - 1e-9) return n + 1;
    }
    return spans_.size();
  }
  std::vector<AudioSpan> take(size_t n) {
    std::vector<AudioSpan> taken(spans_.begin(), spans_.begin() + static_cast<ptrdiff_t>(n));
    spans_.erase(spans_.begin(), spans_.begin() + static_cast<ptrdiff_t>(n));
    for (const AudioSpan& span : taken) seconds_ -= span.seconds();
    if (spans_.empty()) seconds_ = 0;
    return taken;
  }

 private:
  std::deque<AudioSpan> spans_;
  double seconds_ = 0;
};

// A recognizer's model, with the speaker's level, the room's noise and its background learnt
// across its tasks. Its tasks are one stream: a task ends with what the front end holds,
// cancelled or not, and after a cancel the voice its window had not made words of (a cut just
// after a word began: the next utterance's first word), or else the quiet before the cut,
// opens the next task; a task that was not cancelled had it in its final.
class WhisperEngine final : public host::Engine {
 public:
  WhisperEngine(std::filesystem::path model, std::string language, std::string locale,
                const std::filesystem::path& rawLog)
      : decoder_(std::move(model), std::move(language)), locale_(std::move(locale)) {
    if (!rawLog.empty()) rawLog_.open(rawLog, std::ios::binary | std::ios::app);
  }

  void load() override {
    auto made = std::async(std::launch::async, [this] { return newFormatter(locale_); });
    if (!decoder_.load()) fail(Failure::kNoRecognizer);
    formatter_ = made.get();
  }

  void serve(host::TaskFeed& task) override {
    WhisperSession session(decoder_, *formatter_, voice_, task);
    if (task.followsACancel()) session.open(std::move(unspoken_));
    unspoken_ = {};
    Shown shown;
    for (;;) {
      double step = session.step();
      Next next = Next::kAudio;
      if (shown.seconds() < step) {
        std::vector<AudioSpan> fresh;
        next = task.look(fresh, step, kStall);
        if (next == Next::kCancel) break;
        shown.add(fresh);
      }
      size_t count = next == Next::kAudio ? shown.through(step) : shown.size();
      if (!task.take(count)) break;
      if (!hear(task, session, shown.take(count), next)) {
        if (next == Next::kEnd) return;
        break;
      }
    }
    std::vector<int16_t> held;  // cancelled: the task's audio ends here, as at kEnd
    convert_.drain(held);
    add(session, held);
    unspoken_ = session.unspoken();
  }

 private:
  // Decodes the taken spans, the last of the task at kEnd; they count heard once the results
  // they led to are reported, cancelled or not. False once the task is over.
  bool hear(host::TaskFeed& task, WhisperSession& session, const std::vector<AudioSpan>& taken,
            Next next) {
    bool last = next == Next::kEnd;
    std::vector<int16_t> samples;
    double through = 0;
    for (const AudioSpan& span : taken) {
      convert_.push(*span.buffer, span.from, span.frames, samples);
      through += span.seconds();
    }
    if (last) convert_.drain(samples);
    add(session, samples);
    bool going = !last && session.decode(through, next == Next::kAudio);
    if (last) {
      unspoken_ = session.unspoken();  // before the final's decode gives it words
      session.finish(through);
    }
    for (const AudioSpan& span : taken) task.heard(span);
    return going;
  }

  void add(WhisperSession& session, const std::vector<int16_t>& samples) {
    session.add(samples);
    if (rawLog_.is_open()) {
      rawLog_.write(reinterpret_cast<const char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
      rawLog_.flush();
    }
  }

  WhisperDecoder decoder_;
  const std::string locale_;
  std::unique_ptr<TranscriptFormatter> formatter_;
  LevelControl level_;
  // Whisper keeps more words with the noise taken out from a background of -55 dBFS, 10 dB
  // quieter than PocketSphinx: under -50 dBFS floors 2 or 3 commands of 126 more exact, as many
  // as whisper.cpp's own program gets on those files; under -60 dBFS ones the same. Stopping, it
  // restores the room slowly, for the voice detector.
  NoiseSuppressor noise_{-55, true};
  EngineSamples convert_{&level_, &noise_};
  VoiceDetector voice_;
  WhisperSession::Unspoken unspoken_;  // of the task before
  std::ofstream rawLog_;
};

}  // namespace

std::unique_ptr<host::Engine> newWhisperEngine(std::filesystem::path model, std::string language,
                                               std::string locale, std::filesystem::path rawLog) {
  return std::make_unique<WhisperEngine>(std::move(model), std::move(language), std::move(locale),
                                         rawLog);
}

bool whisperRunsHere() {
#if defined(__x86_64__) && defined(__clang__)  // clang knows no level's name: its main parts
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("bmi2");
#elif defined(__x86_64__)
  return __builtin_cpu_supports("x86-64-v3");
#else
  return true;  // built for the processor it runs on
#endif
}

std::unique_ptr<SpeechService> newWhisperSpeechService(std::filesystem::path model,
                                                       std::filesystem::path rawLog) {
  std::optional<WhisperHeader> header = checkWhisperModel(model);
  std::vector<std::string> languages = header ? header->languages() : std::vector<std::string>{};
  return host::newEngineService(
      [model = std::move(model), rawLog = std::move(rawLog), languages](const std::string& id) {
        std::string language = languageOf(tagOf(id));
        bool known = std::find(languages.begin(), languages.end(), language) != languages.end();
        return known ? newWhisperEngine(model, language, tagOf(id), rawLog) : nullptr;
      });
}

}  // namespace velmora
