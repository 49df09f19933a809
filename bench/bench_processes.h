// The processes a benchmark starts, through the one spawn path (spawn/spawn.h): a program of the
// build's bin folder with the descriptors it is to have as standard input and output (standard
// error is the benchmark's), and its end collected with what it used. The benchmark owns every
// pid it is given and collects each with collect(); it keeps the descriptors it passed and closes
// them itself.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spawn/spawn.h"
#include "test_network.h"

namespace tavrin::bench {

inline double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// A program of the build's bin folder by its name, its arguments after it.
inline std::vector<std::string> program(const std::string& name,
                                        std::vector<std::string> arguments = {}) {
  arguments.insert(arguments.begin(), tavrin::test::bin_dir() + "/" + name);
  return arguments;
}

// How a program is started: in the benchmark's session, as a program run from its shell, or in
// a session of its own, as a node is (and so, where the kernel groups the processes of a session
// for scheduling, with a share of the processors of its own).
enum class Session { kBenchmarks, kOwn };

// The pid of the running program, or -1 (the reason printed) when it did not start.
inline pid_t start_program(std::vector<std::string> argv, int input,
                           int output = spawn::kNullDevice, Session session = Session::kBenchmarks,
                           std::optional<spawn::Environment> environment = {}) {
  spawn::SpawnRequest request;
  request.new_session = session == Session::kOwn;
  request.argv = std::move(argv);
  request.environment = std::move(environment);
  request.input = input;
  request.output = output;
  request.error = STDERR_FILENO;
  std::string error;
  const pid_t pid = spawn::spawn_process(request, error);
  if (pid < 0) std::fprintf(stderr, "bench: %s\n", error.c_str());
  return pid;
}

struct Ended {
  bool ok = false;               // it ended with exit code 0
  double processor_seconds = 0;  // user and system time
  long peak_kib = -1;            // its peak resident memory
};

// Waits for the process to end and collects it.
inline Ended collect(pid_t pid) {
  Ended ended;
  if (pid < 0) return ended;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return ended;
  }
  ended.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ended.processor_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  ended.peak_kib = usage.ru_maxrss;
  return ended;
}

}  // namespace tavrin::bench
