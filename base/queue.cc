#include "base/queue.h"

#include <pthread.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>

#include "base/event.h"

namespace velmora {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), guard_(asio::make_work_guard(io_)) {
  std::thread([this] {
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    io_.run();
  }).detach();
}

void SerialQueue::async(Work work) { asio::post(io_, std::move(work)); }

namespace {

asio::io_context& mainContext() {
  static auto* io = new asio::io_context;  // never destroyed: threads may post until _exit
  return *io;
}

using Timer = std::shared_ptr<asio::steady_timer>;
using Clock = asio::steady_timer::clock_type;

Clock::time_point deadline(Seconds delay) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
}

Timer newTimer(Clock::time_point at) {
  return std::make_shared<asio::steady_timer>(mainContext(), at);
}

void tick(Timer timer, Seconds period, std::shared_ptr<Work> work) {
  timer->async_wait([=](const std::error_code&) {
    (*work)();
    // The next deadline counts from the previous one, so ticks do not drift; ticks missed
    // while the thread was held up are skipped, not fired in a burst.
    auto step = std::chrono::duration_cast<Clock::duration>(period);
    Clock::time_point next = timer->expiry() + step;
    timer->expires_at(next > Clock::now() ? next : Clock::now() + step);
    tick(timer, period, work);
  });
}

}  // namespace

void mainAsync(Work work) { asio::post(mainContext(), std::move(work)); }

void mainAfter(Seconds delay, Work work) {
  // The deadline counts from now; the timer is made on the main thread, as asio objects are
  // not thread-safe.
  mainAsync([work, at = deadline(delay)] {
    Timer timer = newTimer(at);
    timer->async_wait([timer, work](const std::error_code&) { work(); });
  });
}

void mainEvery(Seconds period, Work work) {
  mainAsync(
      [=, at = deadline(period)] { tick(newTimer(at), period, std::make_shared<Work>(work)); });
}

void runMainLoop() {
  auto guard = asio::make_work_guard(mainContext());
  mainContext().run();
  end(0);
}

}  // namespace velmora
