#include "tp_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log/startup_report.h"

namespace tavrin::node {
namespace {

// Why `path` cannot be run as a program, or empty when it can.
std::string command_fault(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a file";
  if (::access(path.c_str(), X_OK) != 0) {
    return std::string("not executable: ") + std::strerror(errno);
  }
  return "";
}

// Why `path` cannot be read as a seed folder, or empty when it can.
std::string seed_fault(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "not a folder";
  if (::access(path.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

}  // namespace

void check_tp_definitions(const config::NodeConfig& node) {
  for (const auto& tp : node.tps) {
    if (tp.start != config::TpStart::kAttach) continue;
    if (const std::string fault = command_fault(tp.command); !fault.empty()) {
      report_startup_problem("tp " + tp.name, "command " + tp.command + ": " + fault);
    }
    if (tp.seed.empty()) continue;
    if (const std::string fault = seed_fault(tp.seed); !fault.empty()) {
      report_startup_problem("tp " + tp.name, "seed folder " + tp.seed + ": " + fault);
    }
  }
}

}  // namespace tavrin::node
