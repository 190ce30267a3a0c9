// Test support: the scripted programs run with a scenario, their calls traced to a file.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/process.h"

namespace velmora::testing {

struct Scripted {
  Scripted() = default;
  Scripted(Scripted&&) = default;
  ~Scripted();  // removes the trace file
  std::unique_ptr<Child> child;
  std::string tracePath;
  std::vector<std::string> trace() const { return readLines(tracePath); }
};

// name is "velmora-hear-scripted" or "velmora-listen-scripted".
Scripted runScripted(const std::string& name, const nlohmann::json& scenario,
                     const std::vector<std::string>& args = {},
                     const std::vector<std::string>& env = {});

// How many trace lines start with prefix.
size_t count(const std::vector<std::string>& trace, const std::string& prefix);

}  // namespace velmora::testing
