/*
 * Finds out which nodes have left files in the runtime folder and whether a recorded process is
 * still the node it claims to be. A record passes through own_file before its lines are read, and
 * a process ID read from one is then checked against /proc, because a pid file can outlive its
 * process and the number can be given to another. Lookups that fail give an empty result or -1,
 * not an exception. Nothing is cached, so each call sees the folder and the processes as they are
 * then.
 */
#include "runtime_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSocketSuffix = ".sock";
constexpr const char* kPidSuffix = ".pid";
constexpr const char* kRestartSuffix = ".restart";
constexpr const char* kNodeProgram = "tavrind";
constexpr std::size_t kMaxRecordSize = 64 * 1024;

// The record's path, when it is this user's own regular file (not followed through a link).
std::optional<std::string> own_file(const std::string& node, const char* suffix) {
  const std::string path = wire::runtime_dir() + "/" + node + suffix;
  struct stat info{};
  // lstat looks at the entry itself, so a symbolic link fails the regular file test whatever it
  // points to.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_size > static_cast<off_t>(kMaxRecordSize)) {
    return std::nullopt;
  }
  return path;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // Records have few lines, so reading stops after 16. The count is tested first, so no further
  // line is read once it is reached.
  for (std::string line; lines.size() < 16 && std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The process's command line, its arguments split at their zero bytes.
std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; args.size() < 64 && std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// The owner of a process's folder under /proc stands for the user it runs as. A process that has
// ended has no folder, so this is also the test that it exists.
bool owned_by_me(pid_t pid) {
  struct stat info{};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

}  // namespace

std::vector<std::string> recorded_nodes() {
  std::set<std::string> names;
  std::error_code ec;
  // With an error code passed, a folder that cannot be opened gives an empty range and so no
  // names.
  for (const auto& entry : fs::directory_iterator(wire::runtime_dir(), ec)) {
    const fs::path& path = entry.path();
    if (path.extension() == kSocketSuffix || path.extension() == kPidSuffix) {
      // A node with both files is held once by the set, which also puts the names in order.
      names.insert(path.stem().string());
    }
  }
  return {names.begin(), names.end()};
}

std::optional<std::string> recorded_network_file(const std::string& node) {
  const auto path = own_file(node, kRestartSuffix);
  if (!path) return std::nullopt;
  const auto lines = lines_of(*path);
  // The third line must repeat the node's name, so a record copied or renamed from another node is
  // not believed.
  if (lines.size() < 3 || lines[2] != node || lines[1].empty()) return std::nullopt;
  return lines[1];
}

pid_t recorded_node_process(const std::string& node) {
  const auto path = own_file(node, kPidSuffix);
  if (!path) return -1;
  const auto lines = lines_of(*path);
  // At most nine digits keeps the value at 999999999 or less, which fits a 32-bit pid_t and cannot
  // make stol throw.
  if (lines.empty() || lines[0].empty() ||
      lines[0].find_first_not_of("0123456789") != std::string::npos || lines[0].size() > 9) {
    return -1;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(lines[0]));
  return is_node_process(pid, node) ? pid : -1;
}

bool is_node_process(pid_t pid, const std::string& node) {
  if (pid <= 1 || !owned_by_me(pid)) return false;
  const auto args = command_line(pid);
  if (args.empty() || fs::path(args[0]).filename() != kNodeProgram) return false;
  // The name must directly follow --node as a separate argument. The loop stops one short of the
  // end, so args[i + 1] exists.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--node" && args[i + 1] == node) return true;
  }
  return false;
}

}  // namespace tavrin::ctl
