// CpuLoad: other work keeping every processor busy while a benchmark measures, so that a figure
// can be taken on a loaded machine as well as on an idle one.
//
// While a CpuLoad lives, one process per processor this process may run on (bench_peer spin,
// started through the one spawn path) spins at the ordinary priority (nice 0), doing nothing
// else, each in a session of its own: where the kernel groups the processes of a session for
// scheduling, each then weighs as much as a node or another user's program does, rather than all
// of them together as one. The destructor kills and collects every one; each also dies with the
// process that made it (even one killed outright), so the load never outlives its benchmark. A
// CpuLoad is made and destroyed by the thread that runs the benchmark; it measures nothing and
// knows nothing of what runs beside it.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bench_processes.h"

namespace tavrin::bench {

class CpuLoad {
 public:
  CpuLoad() {
    const std::string parent = std::to_string(::getpid());
    for (int i = 0; i < processor_count(); ++i) {
      const pid_t pid = start_program(program("bench_peer", {"spin", parent}), spawn::kNullDevice,
                                      spawn::kNullDevice, Session::kOwn);
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~CpuLoad() {
    for (const pid_t pid : children_) ::kill(pid, SIGKILL);
    for (const pid_t pid : children_) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

  int processes() const { return static_cast<int>(children_.size()); }

  static int processor_count() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return CPU_COUNT(&allowed);
  }

 private:
  std::vector<pid_t> children_;
};

}  // namespace tavrin::bench
