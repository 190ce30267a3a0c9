// A steady noise floor, for the engine: a fan, traffic, a laptop's own hiss. Under a white floor
// of -40 dBFS the engine got 0.64 of the words wrong (0.37 in quiet); with the noise taken out
// of the spectrum 0.48 (a pink floor: 0.43 to 0.34). That also changes clean speech enough to
// cost words (0.37 to 0.45 in quiet), so it works only while the background is loud.
#pragma once

#include <speex/speex_preprocess.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

class NoiseSuppressor final {
 public:
  static constexpr size_t kFrame = 160;  // 10 ms at 16 kHz
  // The background level (dBFS) above which the noise is taken out, as the engine chooses,
  // and how far below that it no longer is. PocketSphinx's: always on, it won 0.07 to 0.14 WER
  // under -40 dBFS floors and cost up to 0.045 under -50 dBFS ones.
  static constexpr double kOnAbove = -45, kOffBelowOn = 6;
  // The same for a quiet speaker: speech (its loud frames) this few dB above the background,
  // as normal speech is above a -40 dBFS floor (18 to 23 dB; 26 to 31 above a -50 dBFS one),
  // or this many. Speech 20 dB quieter over a -60 dBFS floor: WER 0.62 to 0.59 (pink: 0.44 to
  // 0.41).
  static constexpr double kOnBelowSnr = 24, kOffAboveSnr = 27;
  // How far the noise is brought down (the suppressor's default).
  static constexpr int kSuppressDb = -15;
  // A loud background starts it once it has been loud this many frames in a row: at a
  // command's soft end, a -60 dBFS room was read as -52 dBFS for a frame, and the suppressor,
  // on for 0.7 s, then stopping, made the room's floor step up by 15 dB, which stood out as
  // voice.
  static constexpr size_t kOnAfterFrames = 25;
  // Stopping, it may bring the room's noise back up this slowly (dB a frame: 3 dB/s) rather than
  // at once: a floor that stepped up by the suppression stood out as voice to the voice
  // detector, which measures a frame against the quietest of the last 1.5 s. PocketSphinx, with
  // its own detector, lost 8 of the conditions benchmark's commands to it (6 of them a quiet
  // speaker's, whose speech the suppressor starts and stops for), so it is the choice of an
  // engine that uses the voice detector.
  static constexpr double kRestoreDbPerFrame = 0.03;

  explicit NoiseSuppressor(double onAboveDb = kOnAbove, bool restoreSlowly = false);
  NoiseSuppressor(const NoiseSuppressor&) = delete;
  NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;
  ~NoiseSuppressor();

  // Appends one frame of kFrame samples to out: as it is while backgroundDb (the level of the
  // background in these samples) is low and far enough below speechDb (the speech's level;
  // -infinity while not known), with the noise taken out otherwise (a loud background after
  // kOnAfterFrames). Then out runs one frame behind (the suppressor's own delay); nothing is lost
  // or repeated when it starts or stops (restoring slowly, the frames after a stop come out
  // scaled down, from kSuppressDb back to as they came). Every frame goes through the suppressor,
  // so its estimate of the noise is current when it starts. Not thread-safe: one per stream of
  // audio at a time.
  void push(const int16_t* frame, double backgroundDb, double speechDb, std::vector<int16_t>& out);
  // Appends the frame still held back, as it came (cleaning it would take the next frame), at
  // the end of a stream or of one part of it: the stream may go on as if it had not been
  // drained, the suppressor's estimate and state undisturbed, that frame not given again.
  void drain(std::vector<int16_t>& out);

 private:
  void appendRestoring(const int16_t* frame, std::vector<int16_t>& out);

  SpeexPreprocessState* state_;
  const double onAbove_;
  const bool restoreSlowly_;
  bool on_ = false;
  bool drained_ = false;  // the frame held back is out
  size_t loud_ = 0;       // frames in a row with a loud background
  double restore_ = 0;    // dB, the gain of frames as they came, up to 0 after a stop
  std::vector<int16_t> work_;
  std::vector<int16_t> last_;  // the frame held back, as it came
};

}  // namespace velmora
