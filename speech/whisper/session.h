// One task's transcript on whisper: the audio since the last committed text is the window,
// decoded again as it grows. Text before a pause, or before the last sentence of a long window,
// is committed and not decoded again, so the cost of a decode stays bounded however long the
// task; silence is never decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speech/frontend/voice.h"
#include "speech/host/host.h"
#include "speech/whisper/decoder.h"
#include "text/formatter.h"

namespace velmora {

class WhisperSession {
 public:
  // A window with this much voice is decoded; less is no speech.
  static constexpr double kLeastVoice = 0.2;
  // A window is decoded again once this much voice has come since its latest decode: less
  // holds no new word, and a decode for a word's last frames may only loop.
  static constexpr double kNewVoice = 0.1;
  // A pause this long after the voice commits the window's text, decoded settled, unless the
  // window's latest decode already held this much audio: the wider context wins words on
  // commands a few seconds long, not on longer speech, where it costs a decode at every pause.
  static constexpr double kPause = 0.6, kWideEnough = 5;
  // A window longer commits all but its last segment; one this long is committed whole. 6 s
  // keeps unbroken speech's decodes short: three minutes read aloud cost a fifth less CPU than
  // at 8 s (which cost a quarter less than 10 s), for the same words; at 5 s a sentence of 7 s
  // lost its last words at the cut, and 4 s was no cheaper.
  static constexpr double kLongWindow = 6, kLongestWindow = 24;
  // Quiet decoded after the voice (a last word's fall), then digital silence, as every
  // recording whisper learnt from ended: without it, it takes the end for a pause and goes on.
  static constexpr double kTail = 0.3, kSilenceAfter = 0.5;
  // Quiet kept before the voice when the window is cut: the first word's onset.
  static constexpr double kLeadIn = 0.3;
  // After digital silence, voice too little yet to decode is kept with its lead-in, up to this
  // long: the voice detector has nothing but the speech to measure it against (in a reverberant
  // room the echo fills the gaps between words), so its voice comes in scattered frames that
  // make up a word only over several steps. Keeping just the lead-in, such a request lost its
  // first words ("The population of Canada"). Over a noise floor it stays so: kept there, the
  // floor's own scattered frames cost a sixth more CPU for no more words.
  static constexpr double kMostScattered = 1;
  // The quiet before the window, up to this much, heard in front of a settled decode (before a
  // task's first audio, digital silence): whisper learnt from recordings with a quiet before
  // the speech, and gets words wrong without one ("The Meaching Move to April 4th").
  static constexpr double kSettledLeadIn = 0.5;
  // No one says more words a second, or more than eight bytes a word: more is a decoder
  // making them up.
  static constexpr double kMostWordsPerSecond = 5;

  WhisperSession(WhisperDecoder& decoder, const TranscriptFormatter& formatter,
                 VoiceDetector& voice, host::TaskFeed& task);

  // The window is decoded again at every multiple of these of the task's audio: often while it
  // has no text yet (the first words' partial), then, from the step that first had text, at a
  // pace that bounds the cost: every 1.25 s costs a sixth less on unbroken speech than every
  // second, with the same words; counted from the task's start, the second decode of a command
  // came anywhere from 0 to 1.25 s after its first, for a tenth more CPU. A step past
  // velmora-hear's 1.3 s idle cut saves nothing: it gives no audio past the cut until the text
  // changes, so each step would wait for a stall's decode. step() is the audio from here to the
  // next one.
  static constexpr double kFirstStep = 0.25, kStep = 1.25;
  double step() const;

  // The window's voice that has given no words yet (it began after the voice of the latest
  // change of the transcript, kWordGap of quiet or more after the word that change heard being
  // said), with up to kLeadIn of quiet before it, at most kMostUnspoken of it (longer, it is no
  // word's start); without such voice, the last kLeadIn of quiet: where a cut ends the task, the
  // start of what follows (a first word heard cold loses its onset).
  static constexpr double kMostUnspoken = 2, kWordGap = 0.2;
  struct Unspoken {
    std::vector<float> samples;
    std::vector<bool> voiced;  // per frame, the last one's samples perhaps not all there
  };
  Unspoken unspoken() const;
  // Opens the window with what the task before left unspoken, before any of this task's audio.
  void open(Unspoken left);

  // Converted samples of the task's audio, in order.
  void add(const std::vector<int16_t>& samples);
  // The window decoded after through seconds more of taken audio, and a partial result
  // reported when the transcript changed; false when the task was cancelled meanwhile. onStep:
  // through ends at a step; otherwise the caller stalled, and the decode, made for its sake,
  // neither commits nor counts as the step's own, so that a file and a live stream give the
  // steps the same decodes.
  bool decode(double through, bool onStep);
  // The final result (an error when nothing was said), after through seconds of taken audio,
  // from a settled decode.
  void finish(double through);

 private:
  bool decodeWindow(bool settled);
  // The window's audio as a decode hears it.
  std::vector<float> heardAudio(bool settled, double voiceEnds) const;
  bool decodeHeard(const std::vector<float>& heard, double lead, double voiceEnds,
                   WhisperDecoder::Context context);
  bool decodeWhole(const std::vector<float>& heard, double lead, double voiceEnds);
  void commit(size_t segments);
  void cutWindow(size_t samples);
  void keepQuietBefore(size_t samples, size_t frames);
  std::string windowWords() const;  // of its latest decode
  // Whether the decode just made loops where before, the window's decode before it, did not:
  // whisper caught in a loop ("3.0.0.0.0.0") at a pause had the words a step before.
  bool loopedAfter(const std::vector<WhisperSegment>& before) const;
  // Whether the window's words, just decoded, are those of the first sentences of latest
  // (whisper's text of the decode before), which has more words: not a loop of them.
  bool leftOutALastSentence(const std::string& latest) const;
  std::string transcript() const;
  double windowSeconds() const;
  size_t quietFrames() const;   // since the window's last voice
  double quietSeconds() const;  // the same
  bool hasVoice() const;        // kLeastVoice of it in the window
  // The samples a window without enough voice to decode can lose.
  size_t beforeFirstVoice() const;
  // Whether digital silence is in the kLeadIn before frame.
  bool silenceBefore(size_t frame) const;

  WhisperDecoder& decoder_;
  const TranscriptFormatter& formatter_;
  VoiceDetector& voice_;
  host::TaskFeed& task_;
  std::vector<float> window_;
  std::vector<bool> voiced_;        // per frame of the window
  std::vector<float> quietBefore_;  // up to kSettledLeadIn of it, just before the window
  size_t voicedFrames_ = 0;
  size_t scattered_ = 0;                  // the window's first frames kept for scattered voice
  size_t newVoice_ = 0;                   // voiced frames since the latest decode
  size_t stepVoice_ = 0;                  // voiced frames since the latest step
  double position_ = 0;                   // seconds of the task's audio taken
  bool hasText_ = false;                  // as of the latest step
  double textFrom_ = 0;                   // the position of the step that first had it
  bool settled_ = false;                  // the latest decode, and no voice since
  std::vector<WhisperSegment> segments_;  // of the window's latest decode
  std::string committed_;                 // words
  std::string reported_;                  // the transcript as of the latest decode
  // Samples of the task's audio (and of what opened its window) before the window, and before
  // the end of the voice that the latest change of the transcript heard.
  size_t windowFrom_ = 0, spokenUntil_ = 0;
};

}  // namespace velmora
