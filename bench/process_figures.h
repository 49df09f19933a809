// What the benchmarks read of a running process from /proc: a field of its status in KiB (VmHWM,
// the peak resident memory; VmRSS, what it holds now), the peak started again, the processor time
// it has used, and the process id of a node of a test network from its pid file.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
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

// User and system time the process has used so far, in seconds, with that of the children it
// has collected when asked (a node's: the programs its attach manager started that have ended);
// -1 when the process is not there.
inline double processor_seconds(pid_t pid, bool with_collected_children) {
  const std::string text = tavrin::test::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command name, which is in parentheses and may hold anything.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(text.substr(name_end + 1));
  // From the third field (state) on: utime and stime are the 14th and 15th, those of the
  // collected children the 16th and 17th.
  std::string field;
  long long ticks = 0;
  for (int number = 3; number <= 17 && fields >> field; ++number) {
    if (number == 14 || number == 15 || (with_collected_children && number >= 16)) {
      ticks += std::strtoll(field.c_str(), nullptr, 10);
    }
  }
  if (!fields) return -1;
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline pid_t node_pid(const tavrin::test::TestNetwork& net, const std::string& node) {
  const std::string text = tavrin::test::read_file(net.runtime_dir() + "/" + node + ".pid");
  return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace tavrin::bench
