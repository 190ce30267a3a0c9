// Test support: a private sound server, PulseAudio or PipeWire with its PulseAudio service, with
// a pipe source as the default source. Each lives in a folder of its own and is ended by its
// process ids.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

enum class ServerKind { kPulseAudio, kPipeWire };
const char* nameOf(ServerKind kind);

class SoundServer {
 public:
  struct Options {
    int rate = 16000;
    int channels = 1;
    bool source = true;     // the pipe source; without it nothing captures
    bool monitor = false;   // an output's monitor as the default source
    bool anonymous = true;  // PulseAudio: without it clients need a cookie they do not have
  };
  SoundServer(ServerKind kind, Options options);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool running() const { return !pids_.empty() && ready_; }
  // Environment entries that point a client at this server.
  std::vector<std::string> clientEnv() const;
  // Writes little-endian float frames into the pipe source, paced in real time.
  void speak(const std::vector<float>& interleaved);
  // Runs pactl with args against this server; true when it succeeds.
  bool pactl(const std::vector<std::string>& args) const;
  // The same, with what it printed (trailing white space cut), or nothing when it failed.
  std::optional<std::string> pactlOutput(const std::vector<std::string>& args) const;
  // The server goes away at once (SIGKILL), as when it crashes.
  void kill();

 private:
  void startPulseAudio();
  void startPipeWire();
  pid_t run(const std::vector<std::string>& argv, const std::string& log);
  bool awaitFile(const std::string& path);
  bool holdDefaultSource(const std::string& name) const;
  std::vector<std::string> serverEnv() const;

  ServerKind kind_;
  Options options_;
  std::string dir_;
  std::string socket_;       // of the PulseAudio protocol
  std::vector<pid_t> pids_;  // in start order
  bool ready_ = false;
  int fifo_ = -1;
};

}  // namespace velmora::testing
