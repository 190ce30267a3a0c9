#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "scripted/scripted.h"

namespace velmora {

nlohmann::json scenarioFromEnvironment() {
  const char* text = std::getenv("VELMORA_SCENARIO");
  if (!text) return nlohmann::json::object();
  return nlohmann::json::parse(text);
}

TraceSink traceFromEnvironment() {
  const char* path = std::getenv("VELMORA_TRACE");
  int fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  return [fd](const std::string& line) {
    if (fd < 0) return;
    std::string whole = line + "\n";
    // One write per line: whole lines, in order, even when the process ends right after.
    ssize_t written = write(fd, whole.data(), whole.size());
    (void)written;
  };
}

}  // namespace velmora
