#include "testing/load.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

CpuLoad::CpuLoad(int perCore, unsigned maxSeconds) {
  cpu_set_t set;
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;  // ours
  for (int i = 0; i < cores * perCore; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(maxSeconds);  // bounded even if this process dies without ending it
      for (;;) asm volatile("" ::: "memory");  // a loop the compiler keeps
    }
    if (pid > 0) pids_.push_back(pid);
  }
}

CpuLoad::~CpuLoad() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace velmora::testing
