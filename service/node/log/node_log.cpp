#include "node_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "store/rotated_files.h"

namespace tavrin::node {
namespace {

LogLevel g_level = LogLevel::kInfo;
std::string g_node = "tavrind";

struct Rotation {
  bool on = false;
  PrivateFolder folder;
  std::string file_name;
  std::uint64_t max_bytes = 0;
  std::uint32_t kept_files = 0;
};

Rotation& rotation() {
  static Rotation state;
  return state;
}

std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether standard error is still the log file of the rotation.
bool stderr_is_log(const Rotation& r, struct stat& error_info) {
  struct stat file_info{};
  return ::fstat(STDERR_FILENO, &error_info) == 0 && S_ISREG(error_info.st_mode) &&
         ::fstatat(r.folder.fd(), r.file_name.c_str(), &file_info, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(error_info, file_info);
}

// Called with the write lock held, after a line was written.
void rotate_if_full() {
  Rotation& r = rotation();
  if (!r.on) return;
  struct stat info{};
  if (!stderr_is_log(r, info)) {
    r.on = false;  // moved or replaced by someone else: theirs to look after
    return;
  }
  if (static_cast<std::uint64_t>(info.st_size) < r.max_bytes) return;
  std::string error;
  int fd = -1;
  if (rotate_file(r.folder, r.file_name, r.kept_files, error)) {
    fd = open_private_file(r.folder, r.file_name, O_WRONLY | O_CREAT | O_APPEND, error);
  }
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    std::fprintf(stderr, "%s: the log is no longer rotated: %s\n", g_node.c_str(), error.c_str());
    std::fflush(stderr);
    r.on = false;
  }
  if (fd >= 0) ::close(fd);
}

void write(LogLevel level, const char* tag, const std::string& text) {
  if (level < g_level) return;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::lock_guard<std::mutex> hold(write_lock());
  std::fprintf(stderr, "%s.%03ld %s %s: %s\n", stamp, static_cast<long>(now.tv_usec / 1000), tag,
               g_node.c_str(), text.c_str());
  std::fflush(stderr);
  rotate_if_full();
}

}  // namespace

void set_log_level(LogLevel level) { g_level = level; }

bool parse_log_level(const std::string& text, LogLevel& level) {
  if (text == "debug") level = LogLevel::kDebug;
  else if (text == "info") level = LogLevel::kInfo;
  else if (text == "warning") level = LogLevel::kWarning;
  else if (text == "error") level = LogLevel::kError;
  else return false;
  return true;
}

void set_log_node(const std::string& node) { g_node = node; }

bool set_log_rotation(PrivateFolder folder, const std::string& file_name, std::uint64_t max_bytes,
                      std::uint32_t kept_files) {
  std::lock_guard<std::mutex> hold(write_lock());
  Rotation& r = rotation();
  r.folder = std::move(folder);
  r.file_name = file_name;
  r.max_bytes = max_bytes;
  r.kept_files = kept_files;
  struct stat info{};
  r.on = r.folder.is_open() && stderr_is_log(r, info);
  return r.on;
}

void log_debug(const std::string& text) { write(LogLevel::kDebug, "debug", text); }
void log_info(const std::string& text) { write(LogLevel::kInfo, "info", text); }
void log_warning(const std::string& text) { write(LogLevel::kWarning, "warning", text); }
void log_error(const std::string& text) { write(LogLevel::kError, "error", text); }

}  // namespace tavrin::node
