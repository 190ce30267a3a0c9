/*
 * Runs a throwaway PulseAudio daemon whose files all sit in one temporary folder. The constructor
 * writes the server's script, starts the daemon and waits for its socket and pipe to appear.
 * Clients then reach it through the entries of clientEnv, while speak feeds the pipe that acts as
 * the microphone. The destructor ends the daemon and deletes the folder.
 */
#include "common/testing/pulse.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/testing/process.h"

namespace velmora::testing {

PulseServer::PulseServer(Options options) : options_(options), dir_(tempPath("pulse")) {
  std::filesystem::create_directories(dir_ + "/home");
  std::ofstream config(dir_ + "/server.pa");
  config << "load-module module-native-protocol-unix socket=" << dir_ << "/native"
         << (options.anonymous
                 ? " auth-anonymous=1"
                 : " auth-anonymous=0 auth-cookie=" + dir_ + "/cookie auth-group-enable=0")
         << "\n";
  if (options.source) {
    config << "load-module module-pipe-source source_name=mic file=" << dir_
           << "/mic.fifo format=float32le rate=" << options.rate << " channels=" << options.channels
           << "\nset-default-source mic\n";
  }
  // Closing flushes the script to disk before the daemon is started to read it.
  config.close();
  std::string script = dir_ + "/server.pa";
  // The idle exit is a safety net: the destructor ends the daemon by its process id.
  std::vector<std::string> args = {"pulseaudio",
                                   "-n",
                                   "-F",
                                   script,
                                   "--daemonize=no",
                                   "--exit-idle-time=20",
                                   "--use-pid-file=no",
                                   "--disable-shm=yes",
                                   "--log-target=stderr",
                                   "--log-level=error"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT,
                                   0644);
  pid_ = spawn(args, {"HOME=" + dir_ + "/home", "PULSE_RUNTIME_PATH=" + dir_ + "/run"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // Polls up to 500 times at 10 ms, about 5 s, and then goes on either way. running() tells
  // whether a process was started, not whether this wait succeeded.
  for (int i = 0; i < 500 && pid_ > 0; ++i) {
    bool ready = std::filesystem::exists(dir_ + "/native") &&
                 (!options.source || std::filesystem::exists(dir_ + "/mic.fifo"));
    if (ready) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Opening a FIFO for both reading and writing does not block waiting for a peer on Linux, and
  // holding a read end keeps writes from raising SIGPIPE if the daemon goes away.
  if (options.source) fifo_ = open((dir_ + "/mic.fifo").c_str(), O_RDWR | O_CLOEXEC);
}

PulseServer::~PulseServer() {
  if (fifo_ >= 0) close(fifo_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure the daemon has ended before its folder is removed.
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> PulseServer::clientEnv() const {
  return {"PULSE_SERVER=unix:" + dir_ + "/native", "HOME=" + dir_ + "/home",
          "PULSE_RUNTIME_PATH=" + dir_ + "/client"};
}

void PulseServer::speak(const std::vector<float>& interleaved) {
  // Counted in floats over all channels, so a block holds whole frames: 16000 Hz mono gives 320,
  // 48000 Hz stereo gives 1920.
  size_t block = static_cast<size_t>(options_.rate / 50) * options_.channels;  // 20 ms
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < interleaved.size(); at += block) {
    size_t n = std::min(block, interleaved.size() - at);
    ssize_t written = write(fifo_, interleaved.data() + at, n * sizeof(float));
    (void)written;
    // Advancing the previous deadline, rather than the current time, keeps the time spent in write
    // from slowing the pace.
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace velmora::testing
