/*
 * Opens the log for a new run: it forms the file name, rotates a log that is at its bound, and
 * takes the size found after opening as the run's offset.
 */
#include "tp_log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/rotated_files.h"

namespace tavrin::node {

std::optional<std::string> tp_log_file_name(std::string_view tp_name) {
  if (tp_name.empty() || tp_name.find('/') != std::string_view::npos ||
      tp_name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return "tp-" + std::string(tp_name) + ".log";
}

TpLogFiles::Opened TpLogFiles::open_for_run(const std::string& tp_name, std::string& error) {
  Opened opened;
  const auto name = tp_log_file_name(tp_name);
  if (!name) {
    error = "the TP name cannot name a log file in " + folder_.path();
    return opened;
  }
  struct stat info{};
  // A missing log skips rotation and is created below. With max_bytes 1024, a log of 701 bytes is
  // appended to, while one of 1402 is rotated.
  if (::fstatat(folder_.fd(), name->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) >= bounds_.max_bytes) {
    if (!rotate_file(folder_, *name, bounds_.kept_files, error)) return opened;
    opened.rotated = true;
  }
  const int fd = open_private_file(folder_, *name, O_WRONLY | O_CREAT | O_APPEND, error);
  if (fd < 0) return opened;
  opened.offset = ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
  opened.fd = fd;
  return opened;
}

}  // namespace tavrin::node
