/*
 * Runs programs as children and watches their output, exit and CPU time. Child's constructor makes
 * three pipes and starts the program through spawn; two reader threads then run collect, which
 * fills the line list and the stderr text under mutex_ and signals changed_. nextLine and wait
 * sleep on that condition, and open_ tells them when both streams have ended. The free functions
 * serve tests that need a bare process id, parsed event lines, paced input or temporary paths.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

extern char** environ;

namespace velmora::testing {

namespace {

void pipeOrDie(int fds[2]) {
  // Close-on-exec keeps this side's pipe ends out of the child; the copies that dup2 makes on 0, 1
  // and 2 lose the flag and survive. If the write end of its own stdin leaked into the child,
  // closing it here would never give end of input.
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
  // Holds for the whole process: writing to a child that has stopped reading then fails with
  // EPIPE, which write reports as false, where the signal would end the test program.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  pipeOrDie(in);
  pipeOrDie(out);
  pipeOrDie(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  start_ = std::chrono::steady_clock::now();
  pid_ = spawn(argv, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here, or the readers would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_ = in[1];
  out_ = std::thread([this, fd = out[0]] { collect(fd, true); });
  errReader_ = std::thread([this, fd = err[0]] { collect(fd, false); });
}

Child::~Child() {
  if (!status_ && pid_ > 0) {
    // An empty status_ means that wait has not reaped the child, so its pid cannot yet belong to
    // another process.
    kill(pid_, SIGKILL);
    wait(10);
  }
  closeStdin();
  out_.join();
  errReader_.join();
}

void Child::collect(int fd, bool lines) {
  std::string partial;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n < 0) continue;
    std::lock_guard lock(mutex_);
    if (!lines) {
      err_.append(chunk, n);
      continue;
    }
    partial.append(chunk, n);
    // Only whole lines leave partial: reading "one" and then "two" plus a line feed yields the
    // single line "onetwo", stamped at the second read.
    for (size_t at; (at = partial.find('\n')) != std::string::npos; partial.erase(0, at + 1)) {
      lines_.push_back({partial.substr(0, at), elapsed()});
    }
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  if (lines && !partial.empty()) lines_.push_back({partial + "<no line feed>", elapsed()});
  --open_;
  changed_.notify_all();
}

bool Child::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(stdin_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Child::closeStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

std::optional<Line> Child::nextLine(double timeout) {
  std::unique_lock lock(mutex_);
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  // open_ counts both readers, so the end is noticed only once stderr has closed too. Taking a
  // line just moves taken_, so lines() still returns it.
  changed_.wait_until(lock, until, [&] { return taken_ < lines_.size() || open_ == 0; });
  if (taken_ < lines_.size()) return lines_[taken_++];
  return std::nullopt;
}

int Child::wait(double timeout) {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  int status = 0;
  bool timedOut = false;
  struct rusage usage {};
  // mutex_ is not held while polling, so the readers keep draining the pipes and a child with much
  // output can still reach its exit.
  while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      // This reaping gathers no usage, so cpuSeconds() stays 0 after a timeout.
      waitpid(pid_, &status, 0);
      timedOut = true;
      break;
    }
    usleep(2000);
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  cpu_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Exit status 3 gives 3; death by SIGKILL, signal 9, gives 137.
  status_ = timedOut ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The readers end once every holder of the pipes (grandchildren too) is gone.
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return open_ == 0; });
  return *status_;
}

std::vector<Line> Child::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string Child::err() {
  std::lock_guard lock(mutex_);
  return err_;
}

double Child::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double Child::cpuSecondsNow() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string field;
  for (int i = 1; i <= 13 && stat >> field; ++i) {
  }
  long user = 0, system = 0;
  stat >> user >> system;  // fields 14 and 15, in clock ticks
  return static_cast<double>(user + system) / sysconf(_SC_CLK_TCK);
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> result;
  for (const Line& line : lines) result.push_back(line.text);
  return result;
}

std::vector<std::string> eventValues(const std::vector<Line>& lines, const std::string& key) {
  std::vector<std::string> values;
  for (const Line& line : lines) {
    // With exceptions off, a line that is not JSON parses to a discarded value, which is no object
    // and is skipped.
    nlohmann::json event = nlohmann::json::parse(line.text, nullptr, false);
    if (event.is_object() && event.contains(key) && event[key].is_string()) {
      values.push_back(event[key]);
    }
  }
  return values;
}

int waitForExit(pid_t pid, double timeout) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(2000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void writeInRealTime(Child& child, const std::string& bytes, size_t piece) {
  constexpr size_t kBlock = 320 * 4;
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    for (size_t p = at; p < std::min(bytes.size(), at + kBlock); p += piece) {
      // Cuts at the piece, the block or the end of the data, whichever comes first: with 1000-byte
      // pieces a 1280-byte block goes out as 1000 and 280. A piece of 0 would never advance.
      child.write(bytes.data() + p, std::min({piece, bytes.size() - p, at + kBlock - p}));
    }
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp, envp;
  // The pointers refer into args and vars, which must not change until the spawn call is over.
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : vars) envp.push_back(e.data());  // first, so that they win
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argp[0], actions, nullptr, argp.data(), envp.data()) != 0) return -1;
  return pid;
}

std::string program(const std::string& name) { return std::string(BIN_DIR) + "/" + name; }

std::string tempPath(const std::string& name) {
  static std::atomic<int> counter = 0;
  return (std::filesystem::temp_directory_path() /
          ("velmora-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + name))
      .string();
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace velmora::testing
