/*
 * Starts a program with its scenario, as JSON text, and the path of its trace passed in
 * environment variables, and counts trace lines by prefix.
 */
#include "testing/scripted_program.h"

#include <cstdio>

namespace velmora::testing {

Scripted::~Scripted() {
  child.reset();  // the child may still write its trace until it is gone
  if (!tracePath.empty()) std::remove(tracePath.c_str());
}

Scripted runScripted(const std::string& name, const nlohmann::json& scenario,
                     const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Scripted run;
  run.tracePath = tempPath("trace");
  // The caller's entries stay first, and spawn puts the whole list before the inherited
  // environment.
  std::vector<std::string> all = env;
  all.push_back("VELMORA_SCENARIO=" + scenario.dump());
  all.push_back("VELMORA_TRACE=" + run.tracePath);
  run.child = std::make_unique<Child>(program(name), args, all);
  return run;
}

size_t count(const std::vector<std::string>& trace, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : trace) n += line.starts_with(prefix);
  return n;
}

}  // namespace velmora::testing
