// A parent of velmora-listen and velmora-hear, with POSIX and nlohmann-json.
//
//   velmora-parent dictate [SECONDS]   one dictation, stopped after SECONDS (default 10)
//   velmora-parent commands [FILE]     commands from the microphone, or from a recording
//
// VELMORA_BIN names the programs' folder; without it they are looked up in PATH.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using json = nlohmann::json;

const std::map<int, const char*> kStatus = {{0, "done"},
                                            {2, "no recognizer for the language"},
                                            {3, "permission refused"},
                                            {4, "no microphone"},
                                            {5, "nothing was recognised"}};

// Capture that starts at once on PulseAudio and PipeWire alike.
const std::vector<std::string> kMicrophone = {"parec", "--latency-msec=30", "--format=float32le",
                                              "--rate=16000", "--channels=1"};

struct Child {
  pid_t pid = -1;
  int in = -1;   // its stdin, when piped
  int out = -1;  // its stdout, when piped
};

// Starts argv with stdin from stdinFrom (or a new pipe when -1) and stdout into a new pipe.
Child start(const std::vector<std::string>& argv, int stdinFrom = -1) {
  // Close-on-exec, so that no child keeps another's pipe open; dup2 clears it on 0 and 1.
  int in[2] = {-1, -1}, out[2];
  if (stdinFrom < 0 && pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFrom >= 0 ? stdinFrom : in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child child;
  if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (in[0] >= 0) close(in[0]);
  close(out[1]);
  child.in = in[1];
  child.out = out[0];
  return child;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Calls handle with each event line of fd until it ends. Every line is read: a full stdout
// pipe would block the program.
template <typename Handle>
void readEvents(int fd, Handle handle) {
  FILE* lines = fdopen(fd, "r");
  char* line = nullptr;
  size_t size = 0;
  while (getline(&line, &size, lines) > 0) {
    json event = json::parse(line, nullptr, false);
    if (!event.is_discarded()) handle(event);
  }
  free(line);
  fclose(lines);
}

void print(const json& event) {
  if (event.contains("error")) {
    std::string text = event["error"];
    if (event.contains("perm")) {  // "speech" or "mic": open the system's privacy settings
      std::printf("error: %s (settings: %s)\n", text.c_str(),
                  event["perm"].get<std::string>().c_str());
    } else {
      std::printf("error: %s\n", text.c_str());
    }
  } else if (event.contains("ready")) {
    std::printf("listening\n");
  } else {
    for (const char* key : {"partial", "utterance", "final"}) {
      if (event.contains(key)) {
        std::printf("%s: %s\n", key, event[key].get<std::string>().c_str());
      }
    }
  }
  std::fflush(stdout);
}

// name from the folder VELMORA_BIN names, else from the build this parent sits in, else from
// PATH (an installed copy).
std::string programPath(const char* name) {
  if (const char* bin = std::getenv("VELMORA_BIN")) return std::string(bin) + "/" + name;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside = std::string(self, n);
    beside = beside.substr(0, beside.rfind('/') + 1) + name;
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return name;
}

// One push-to-talk dictation; the stop is a line on its stdin, seconds after it is ready.
int dictate(double seconds) {
  Child listen = start({programPath("velmora-listen")});
  if (listen.pid < 0) return 127;
  std::thread stopper;
  readEvents(listen.out, [&](const json& event) {
    if (event.contains("ready")) {
      stopper = std::thread([fd = listen.in, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ssize_t written = write(fd, "\n", 1);  // fails harmlessly if it has ended
        (void)written;
        close(fd);
      });
    }
    print(event);
  });
  int status = waitFor(listen.pid);
  if (stopper.joinable()) {
    stopper.join();
  } else {
    close(listen.in);
  }
  return status;
}

// Commands from velmora-hear, fed by a capture process that this function owns and ends.
int commands(const char* file) {
  std::vector<std::string> capture = kMicrophone;
  if (file) {  // the recording, with silence after it so that its last command is cut
    capture = {"sox", file, "-t", "f32", "-r", "16000", "-c", "1", "-", "pad", "0", "2"};
  }
  Child source = start(capture);
  if (source.pid < 0) return 127;
  close(source.in);
  Child hear = start({programPath("velmora-hear")}, source.out);
  close(source.out);  // velmora-hear holds the pipe now; its end ends velmora-hear
  if (hear.pid >= 0) readEvents(hear.out, print);
  kill(source.pid, SIGTERM);
  waitFor(source.pid);
  return hear.pid >= 0 ? waitFor(hear.pid) : 127;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a child that has ended must not end the parent
  std::string job = argc > 1 ? argv[1] : "";
  int status;
  if (job == "dictate") {
    status = dictate(argc > 2 ? std::atof(argv[2]) : 10.0);
  } else if (job == "commands") {
    status = commands(argc > 2 ? argv[2] : nullptr);
  } else {
    std::fprintf(stderr, "usage: velmora-parent dictate [SECONDS] | commands [FILE]\n");
    return 2;
  }
  auto known = kStatus.find(status);
  std::printf("exit %d: %s\n", status, known != kStatus.end() ? known->second : "unknown");
  return status;
}
