// Test support: a private PulseAudio server with a pipe source as the default source.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora::testing {

class PulseServer {
 public:
  struct Options {
    int rate = 16000;
    int channels = 1;
    bool source = true;     // without it the server has no source at all
    bool anonymous = true;  // without it clients need a cookie they do not have
  };
  explicit PulseServer(Options options);
  ~PulseServer();  // ends the daemon by its process id

  bool running() const { return pid_ > 0; }
  // Environment entries that point a client at this server.
  std::vector<std::string> clientEnv() const;
  // Writes little-endian float frames into the pipe source, paced in real time.
  void speak(const std::vector<float>& interleaved);

 private:
  Options options_;
  std::string dir_;
  pid_t pid_ = -1;
  int fifo_ = -1;
};

}  // namespace velmora::testing
