// Work queues and timers on asio: a serial queue with a thread of its own, and the main queue
// served by the main thread for ever.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace velmora {

using Seconds = std::chrono::duration<double>;
using Work = std::function<void()>;

// Runs work items one at a time in submission order on one thread. Never destroyed while the
// process lives (the programs end with _exit), so its thread is detached.
class SerialQueue final {
 public:
  explicit SerialQueue(std::string label);
  // Any thread; never waits.
  void async(Work work);

 private:
  std::string label_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

// The main queue. All functions: any thread; work runs on the thread in runMainLoop.
void mainAsync(Work work);
// Runs work on the main queue once delay has passed on the monotonic clock.
void mainAfter(Seconds delay, Work work);
// Runs work on the main queue every period, first after one period, for ever.
void mainEvery(Seconds period, Work work);
// Serves the main queue on the calling thread; never returns (ends with status 0 if it did).
[[noreturn]] void runMainLoop();

}  // namespace velmora
