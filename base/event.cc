#include "base/event.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace velmora {

bool serialise(const Event& event, std::string& line) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& entry : event) {
    std::visit([&](const auto& v) { object[entry.first] = v; }, entry.second);
  }
  try {
    // Compact; bytes that are not UTF-8 (an engine's dictionary in another encoding) become
    // U+FFFD, so that no transcript line is lost.
    line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

namespace {

// The one thread that writes stdout. Never destroyed: the process ends with exit_group.
class Writer {
 public:
  static Writer& get() {
    static Writer* writer = new Writer;
    return *writer;
  }

  void push(std::string line) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unwritten_ < kMaxUnwritten; });
    unwritten_ += line.size();
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }

  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unwritten_ == 0; });
  }

 private:
  Writer() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !lines_.empty(); });
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      lock.unlock();
      std::fwrite(line.data(), 1, line.size(), stdout);  // line-buffered: out at its line feed
      lock.lock();
      unwritten_ -= line.size();
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  size_t unwritten_ = 0;  // bytes handed on and not yet written, the one being written too
};

}  // namespace

void out(const Event& event) {
  std::string line;
  if (!serialise(event, line)) return;
  line += '\n';
  Writer::get().push(std::move(line));
}

void drainOutput() { Writer::get().drain(); }

void end(int status) {
  drainOutput();
  std::fflush(stdout);
  // What _exit does, but without the hooks that tools interpose on _exit: those run while the
  // other threads go on writing lines.
  syscall(SYS_exit_group, status);
  _exit(status);  // not reached
}

Event errorEvent(Failure failure) {
  const FailureLine& line = lineOf(failure);
  Event event{{"error", std::string(line.message)}};
  if (line.perm) event["perm"] = std::string(line.perm);
  return event;
}

void claimEnding() {
  static std::atomic<bool> ending = false;
  if (!ending.exchange(true)) return;
  for (;;) pause();  // the first caller's end takes this thread with the process
}

void fail(Failure failure) {
  claimEnding();
  out(errorEvent(failure));
  end(lineOf(failure).status);
}

}  // namespace velmora
