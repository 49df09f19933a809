/*
 * Shifts a log's numbered files up by one inside a folder handle. It first removes the files at
 * and past the bound, then renames from the highest number down to the log itself, which leaves
 * the plain name free for a new file.
 */
#include "rotated_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin::node {
namespace {

bool is_one_component(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Reads errno, so it must be called directly after the failed system call. Returns false for the
// caller to pass on.
bool failed(const PrivateFolder& folder, const std::string& name, const char* what,
            std::string& error) {
  error = folder.path() + "/" + name + ": cannot " + what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::string rotated_file_name(const std::string& name, std::uint32_t number) {
  return number == 0 ? name : name + "." + std::to_string(number);
}

bool rotate_file(const PrivateFolder& folder, const std::string& name, std::uint32_t kept,
                 std::string& error) {
  if (!is_one_component(name)) {
    error = folder.path() + "/" + name + ": not a file name";
    return false;
  }
  if (kept > kMaxRotatedFiles) kept = kMaxRotatedFiles;
  const int dir = folder.fd();
  // The oldest kept file would move past the bound: it goes, and so do those a larger bound left.
  for (std::uint32_t number = kept == 0 ? 1 : kept; number <= kMaxRotatedFiles; ++number) {
    const std::string old = rotated_file_name(name, number);
    if (::unlinkat(dir, old.c_str(), 0) == 0) continue;
    if (errno == ENOENT) break;
    return failed(folder, old, "remove it", error);
  }
  if (kept == 0) {
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      return failed(folder, name, "remove it", error);
    }
    return true;
  }
  // Goes downwards so that each target is already free: with 3 kept, NAME.2 becomes NAME.3, then
  // NAME.1 becomes NAME.2, then NAME becomes NAME.1. Upwards, each rename would overwrite the next
  // file.
  for (std::uint32_t number = kept; number > 0; --number) {
    const std::string from = rotated_file_name(name, number - 1);
    const std::string to = rotated_file_name(name, number);
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0 && errno != ENOENT) {
      return failed(folder, from, "rename it", error);
    }
  }
  return true;
}

}  // namespace tavrin::node
