// Test support: collects what a recognition task reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/speech.h"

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
        final = r->bestTranscription.formattedString;
      } else if (r) {
        if (!keepPartials_) partials.clear();
        partials.push_back(r->bestTranscription.formattedString);
      } else if (e) {
        error = true;
      }
      ++calls;
      changed_.notify_all();
    };
  }

  // True once a final result or an error came within timeout.
  bool waitDone(double timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeout),
                             [this] { return final.has_value() || error; });
  }

  const bool keepPartials_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> partials;
  std::optional<std::string> final;
  bool error = false;
  int calls = 0;
};

}  // namespace velmora::testing
