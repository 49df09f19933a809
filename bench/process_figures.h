// What the benchmarks read of a running process from /proc: a field of its status in KiB (VmHWM,
// the peak resident memory; VmRSS, what it holds now), the peak started again, and the process id
// of a node of a test network from its pid file.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_network.h"

namespace tavrin::bench {

// The field's value in KiB, or -1 when the process or the field is not there.
inline long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Starts the process's peak resident memory (VmHWM) again from what it holds now, so that a
// figure read later is the peak of what ran in between; false when the kernel refuses.
inline bool reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5\n";
  out.flush();
  return static_cast<bool>(out);
}

inline pid_t node_pid(const tavrin::test::TestNetwork& net, const std::string& node) {
  const std::string text = tavrin::test::read_file(net.runtime_dir() + "/" + node + ".pid");
  return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace tavrin::bench
