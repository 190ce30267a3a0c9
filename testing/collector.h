// Test support: collects what a recognition task reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/speech.h"

namespace velmora::testing {

class Collector {
 public:
  // keepPartials false keeps only the latest partial, for long runs.
  explicit Collector(bool keepPartials = true) : keepPartials_(keepPartials) {}

  ResultHandler handler() {
    return [this](const std::optional<RecognitionResult>& r,
                  const std::optional<RecognitionError>& e) {
      std::lock_guard lock(mutex_);
      if (r && r->isFinal) {
        final_ = r->bestTranscription.formattedString;
      } else if (r) {
        if (!keepPartials_) partials_.clear();
        partials_.push_back(r->bestTranscription.formattedString);
      } else if (e) {
        error_ = true;
      }
      ++calls_;
      changed_.notify_all();
    };
  }

  // True once a final result or an error came within timeout.
  bool waitDone(double timeout) {
    return waitFor(timeout, [this] { return final_.has_value() || error_; });
  }
  // True once any report came within timeout.
  bool waitAny(double timeout) {
    return waitFor(timeout, [this] { return calls_ > 0; });
  }

  // What came so far.
  std::vector<std::string> partials() const { return locked(partials_); }
  std::optional<std::string> final() const { return locked(final_); }
  bool error() const { return locked(error_); }
  int calls() const { return locked(calls_); }

 private:
  template <typename Done>
  bool waitFor(double timeout, Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeout), done);
  }
  template <typename T>
  T locked(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }

  const bool keepPartials_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> partials_;
  std::optional<std::string> final_;
  bool error_ = false;
  int calls_ = 0;
};

}  // namespace velmora::testing
