// Test support: every core kept busy by spinning processes, as on a desktop under load.
#pragma once

#include <sys/types.h>

#include <vector>

namespace velmora::testing {

class CpuLoad {
 public:
  // perCore spinning processes for each core this process may run on; each ends by itself after
  // maxSeconds.
  CpuLoad(int perCore, unsigned maxSeconds);
  ~CpuLoad();  // ends them by their pids
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace velmora::testing
