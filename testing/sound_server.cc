/*
 * Runs a private PulseAudio or PipeWire server for a test and feeds it audio. The constructor
 * makes a folder tree, starts the daemons with an environment that points into it, and waits for
 * their sockets; ready_ turns true only when the last step has succeeded. Each daemon's process id
 * goes into pids_, from which kill ends and reaps them, also after a start that stopped half way.
 * Clients get the matching environment from clientEnv, and speak writes to the named pipe that the
 * server reads as its microphone.
 */
#include "testing/sound_server.h"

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

#include "testing/process.h"

namespace velmora::testing {

const char* nameOf(ServerKind kind) {
  return kind == ServerKind::kPulseAudio ? "PulseAudio" : "PipeWire";
}

SoundServer::SoundServer(ServerKind kind, Options options)
    : kind_(kind), options_(options), dir_(tempPath("sound")) {
  for (const char* sub : {"/home", "/config", "/state", "/run/pulse"}) {
    std::filesystem::create_directories(dir_ + sub);
  }
  if (kind == ServerKind::kPulseAudio) {
    startPulseAudio();
  } else {
    startPipeWire();
  }
  // Opened for reading as well, the pipe neither blocks here nor raises SIGPIPE when the server is
  // gone, and the server sees no end of file between calls of speak. Start-up has to come first,
  // as it waits for the pipe to exist.
  if (ready_ && options.source) fifo_ = open((dir_ + "/mic.fifo").c_str(), O_RDWR | O_CLOEXEC);
}

SoundServer::~SoundServer() {
  if (fifo_ >= 0) close(fifo_);
  // The daemons must be gone before their folder is removed, or they could write into it again.
  kill();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void SoundServer::kill() {
  // Newest first, so that a daemon goes before those it was started on top of. Clearing the list
  // afterwards keeps a second call, such as the destructor's, from signalling process ids that may
  // have been reused.
  for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) ::kill(*pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  pids_.clear();
}

std::vector<std::string> SoundServer::serverEnv() const {
  return {"HOME=" + dir_ + "/home",
          "XDG_CONFIG_HOME=" + dir_ + "/config",
          "XDG_STATE_HOME=" + dir_ + "/state",
          "XDG_RUNTIME_DIR=" + dir_ + "/run",
          "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run",
          "PULSE_RUNTIME_PATH=" + dir_ + "/run/pulse",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus"};
}

std::vector<std::string> SoundServer::clientEnv() const {
  // Clients share the server's HOME but get a runtime path of their own. socket_ is filled in
  // during start-up, so it must be set before this is called.
  return {"PULSE_SERVER=unix:" + socket_, "HOME=" + dir_ + "/home",
          "PULSE_RUNTIME_PATH=" + dir_ + "/client"};
}

pid_t SoundServer::run(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/" + log).c_str(), O_WRONLY | O_CREAT,
                                   0644);
  // Must follow the opening of 1, as it sends stderr to the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = spawn(argv, serverEnv(), &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

bool SoundServer::awaitFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool SoundServer::pactl(const std::vector<std::string>& args) const {
  return pactlOutput(args).has_value();
}

std::optional<std::string> SoundServer::pactlOutput(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Output goes to a file, not a pipe, so pactl cannot block on a full pipe while waitpid waits
  // for it.
  std::string out = tempPath("pactl");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = spawn(argv, clientEnv(), &actions);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  bool ok =
      pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  if (!ok) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Just after start-up the session manager may still apply a default of its own: ours is set
// again until it has held for a quarter of a second.
bool SoundServer::holdDefaultSource(const std::string& name) const {
  int held = 0;
  for (int look = 0; look < 200 && held < 5; ++look) {
    // A failed query counts as a mismatch. With looks 50 ms apart, five matches in a row make the
    // quarter second, and 200 looks bound the whole at about 10 s plus pactl's own time.
    if (pactlOutput({"get-default-source"}) == name) {
      ++held;
    } else {
      held = 0;
      pactl({"set-default-source", name});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return held == 5;
}

std::string pipeSource(const std::string& dir, const SoundServer::Options& o) {
  // One string serves both servers: PulseAudio's script takes it as a line, while PipeWire's start
  // splits it at the spaces, so dir must hold none.
  return "module-pipe-source source_name=mic file=" + dir +
         "/mic.fifo format=float32le rate=" + std::to_string(o.rate) +
         " channels=" + std::to_string(o.channels);
}

// The socket lies outside the runtime folder, which the daemon makes private: a client that runs
// as another user must reach it to be refused.
void SoundServer::startPulseAudio() {
  socket_ = dir_ + "/native";
  std::ofstream config(dir_ + "/server.pa");
  config << "load-module module-native-protocol-unix socket=" << socket_
         << (options_.anonymous
                 ? " auth-anonymous=1"
                 : " auth-anonymous=0 auth-cookie=" + dir_ + "/cookie auth-group-enable=0")
         << "\n";
  if (options_.source) config << "load-module " << pipeSource(dir_, options_) << "\n";
  if (options_.monitor) config << "load-module module-null-sink sink_name=speakers\n";
  // With both options set the monitor wins, though the pipe source is still loaded.
  if (options_.monitor) {
    config << "set-default-source speakers.monitor\n";
  } else if (options_.source) {
    config << "set-default-source mic\n";
  }
  // Flushes the script to its file before the daemon reads it.
  config.close();
  // The idle exit is a safety net: the destructor ends the daemon by its process id.
  run({"pulseaudio", "-n", "-F", dir_ + "/server.pa", "--daemonize=no", "--exit-idle-time=60",
       "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "--log-level=error"},
      "pulseaudio.log");
  ready_ = awaitFile(socket_) && (!options_.source || awaitFile(dir_ + "/mic.fifo"));
}

// A session bus, then pipewire, its session manager (which applies the default source) and
// its PulseAudio service. Without a sound card the output is a null sink, whose monitor is the
// default source until another one is set.
void SoundServer::startPipeWire() {
  chmod((dir_ + "/run").c_str(), 0700);  // as XDG_RUNTIME_DIR must be
  socket_ = dir_ + "/run/pulse/native";
  run({"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
       "--address=unix:path=" + dir_ + "/bus"},
      "dbus.log");
  // Returning early leaves ready_ false, so running() is false and the constructor opens no pipe.
  if (!awaitFile(dir_ + "/bus")) return;
  run({"pipewire"}, "pipewire.log");
  if (!awaitFile(dir_ + "/run/pipewire-0")) return;
  run({"wireplumber"}, "wireplumber.log");
  run({"pipewire-pulse"}, "pipewire-pulse.log");
  if (!awaitFile(socket_)) return;
  // The session manager has set up its defaults once pactl sees the null sink's monitor.
  for (int i = 0; i < 500 && !pactl({"get-default-source"}); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (options_.source) {
    std::vector<std::string> load{"load-module"};
    std::string module = pipeSource(dir_, options_);
    // pactl gets each setting as its own argument: "module-pipe-source source_name=mic" becomes
    // two.
    for (size_t at = 0, space; at < module.size(); at = space + 1) {
      space = module.find(' ', at);
      if (space == std::string::npos) space = module.size();
      load.push_back(module.substr(at, space - at));
    }
    if (!pactl(load) || !awaitFile(dir_ + "/mic.fifo")) return;
  }
  std::string chosen = options_.monitor || !options_.source ? "auto_null.monitor" : "mic";
  ready_ = holdDefaultSource(chosen);
}

void SoundServer::speak(const std::vector<float>& interleaved) {
  // At 16000 Hz and two channels this is 320 frames, 640 floats. Whole frames per block keep the
  // channels aligned; the rate must be at least 50, or the block would be 0 and the loop endless.
  size_t block = static_cast<size_t>(options_.rate / 50) * options_.channels;  // 20 ms
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < interleaved.size(); at += block) {
    size_t n = std::min(block, interleaved.size() - at);
    ssize_t written = write(fifo_, interleaved.data() + at, n * sizeof(float));
    (void)written;
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace velmora::testing
