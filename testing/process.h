// Test support: a program run as a child process with pipes on stdin, stdout and stderr.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct Line {
  std::string text;
  double at;  // seconds after the start
};

class Child {
 public:
  // env entries ("NAME=value") are added to this process's environment.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {});
  ~Child();  // kills the child if it still runs

  // False once the child no longer reads.
  bool write(const void* data, size_t size);
  bool write(const std::string& data) { return write(data.data(), data.size()); }
  void closeStdin();

  // The next stdout line, or nothing when none came within timeout or stdout ended.
  std::optional<Line> nextLine(double timeout);
  // Waits for the exit (killing the child after timeout), and returns its status: the exit
  // status, 128 + signal, or -1 on timeout.
  int wait(double timeout);

  std::vector<Line> lines();  // every stdout line so far
  std::string err();          // all of stderr so far
  double elapsed() const;
  // CPU seconds (user and system) the running child has used so far.
  double cpuSecondsNow() const;
  // CPU seconds (user and system) the child used, once wait has returned.
  double cpuSeconds() const { return cpu_; }
  pid_t pid() const { return pid_; }

 private:
  void collect(int fd, bool lines);

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  size_t taken_ = 0;
  std::string err_;
  int open_ = 2;  // readers still running
  std::thread out_, errReader_;
  std::optional<int> status_;
  double cpu_ = 0;
};

// The lines' texts.
std::vector<std::string> texts(const std::vector<Line>& lines);
// The text values of key in the event lines that carry it, in order ("utterance": the
// utterances).
std::vector<std::string> eventValues(const std::vector<Line>& lines, const std::string& key);

// Writes bytes to child's stdin at the pace of a live 16 kHz float stream: a 20 ms block at a
// time, each block in writes of piece bytes.
void writeInRealTime(Child& child, const std::string& bytes, size_t piece = 320 * 4);

// Waits for pid to end (killing it after timeout); its exit status, 128 + signal, or -1 on
// timeout.
int waitForExit(pid_t pid, double timeout);

// Starts argv[0] (looked up in PATH unless it holds a '/') with env added to this process's
// environment, taking precedence over it; returns its process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions);

// The build folder's programs.
std::string program(const std::string& name);

// A fresh file path under the test temporary folder.
std::string tempPath(const std::string& name);
std::vector<std::string> readLines(const std::string& path);

}  // namespace velmora::testing
