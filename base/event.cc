#include "base/event.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace velmora {

bool serialise(const Event& event, std::string& line) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& entry : event) {
    std::visit([&](const auto& v) { object[entry.first] = v; }, entry.second);
  }
  try {
    line = object.dump();  // compact; throws on invalid UTF-8
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

void out(const Event& event) {
  std::string line;
  if (!serialise(event, line)) return;
  line += '\n';
  // One call holds the stream's lock for the whole line.
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void end(int status) {
  std::fflush(stdout);  // waits for a line another thread is writing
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

void fail(Failure failure) {
  out(errorEvent(failure));
  end(lineOf(failure).status);
}

}  // namespace velmora
