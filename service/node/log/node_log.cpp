#include "node_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "store/rotated_files.h"

namespace tavrin::node {
namespace {

LogLevel g_level = LogLevel::kInfo;
std::string g_node = "tavrind";
bool g_journal = false;  // standard error is the journal's stream

struct Rotation {
  bool owned = false;        // standard error was the log file when the node took it up
  bool on = false;           // and still is: it is rotated at its bound
  bool stdout_too = false;   // standard output was the same file, and follows standard error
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

// Makes the log file `fd` standard error (and standard output, when that followed it); false with
// the reason when it could not. The caller closes fd.
bool take_up_log_file(const Rotation& r, int fd, std::string& error) {
  if (::dup2(fd, STDERR_FILENO) < 0 || (r.stdout_too && ::dup2(fd, STDOUT_FILENO) < 0)) {
    error = r.file_name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Called with the write lock held, after a line was written.
void rotate_if_full() {
  Rotation& r = rotation();
  if (!r.on) return;
  struct stat info{};
  if (!stderr_is_log(r, info)) {
    r.on = false;  // renamed or replaced by an outside rotation: the node waits for a reopen
    return;
  }
  if (static_cast<std::uint64_t>(info.st_size) < r.max_bytes) return;
  std::string error;
  int fd = -1;
  if (rotate_file(r.folder, r.file_name, r.kept_files, error)) {
    fd = open_private_file(r.folder, r.file_name, O_WRONLY | O_CREAT | O_APPEND, error);
  }
  if (fd < 0 || !take_up_log_file(r, fd, error)) {
    std::fprintf(stderr, "%s: the log is no longer rotated: %s\n", g_node.c_str(), error.c_str());
    std::fflush(stderr);
    r.on = false;
  }
  if (fd >= 0) ::close(fd);
}

// The journal's priority of each level (sd-daemon.h's prefixes).
const char* journal_prefix(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return SD_DEBUG;
    case LogLevel::kInfo: return SD_INFO;
    case LogLevel::kWarning: return SD_WARNING;
    case LogLevel::kError: return SD_ERR;
  }
  return SD_INFO;
}

void write(LogLevel level, const char* tag, const std::string& text) {
  if (level < g_level) return;
  if (g_journal) {
    std::lock_guard<std::mutex> hold(write_lock());
    std::fprintf(stderr, "%s%s %s: %s\n", journal_prefix(level), tag, g_node.c_str(), text.c_str());
    std::fflush(stderr);
    return;
  }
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

// JOURNAL_STREAM is "DEVICE:INODE", both decimal.
bool parse_journal_stream(const char* text, dev_t& device, ino_t& inode) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long dev = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != ':') return false;
  const char* rest = end + 1;
  const unsigned long long ino = std::strtoull(rest, &end, 10);
  if (errno != 0 || end == rest || *end != '\0') return false;
  device = static_cast<dev_t>(dev);
  inode = static_cast<ino_t>(ino);
  return true;
}

}  // namespace

void set_log_level(LogLevel level) { g_level = level; }

// An unknown text returns false and leaves level as it was.
bool parse_log_level(const std::string& text, LogLevel& level) {
  if (text == "debug") level = LogLevel::kDebug;
  else if (text == "info") level = LogLevel::kInfo;
  else if (text == "warning") level = LogLevel::kWarning;
  else if (text == "error") level = LogLevel::kError;
  else return false;
  return true;
}

void set_log_node(const std::string& node) { g_node = node; }

// The variable alone says nothing: a program started from a service inherits it with another
// standard error. Only the same device and inode make the journal this process's stream.
bool detect_journal_stream() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  dev_t device = 0;
  ino_t inode = 0;
  struct stat info{};
  g_journal = stream != nullptr && parse_journal_stream(stream, device, inode) &&
              ::fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
  return g_journal;
}

void print_start_failure(const std::string& text) {
  std::lock_guard<std::mutex> hold(write_lock());
  std::fprintf(stderr, "%stavrind: %s\n", g_journal ? SD_ERR : "", text.c_str());
  std::fflush(stderr);
}

bool set_log_rotation(PrivateFolder folder, const std::string& file_name, std::uint64_t max_bytes,
                      std::uint32_t kept_files) {
  std::lock_guard<std::mutex> hold(write_lock());
  Rotation& r = rotation();
  r.folder = std::move(folder);
  r.file_name = file_name;
  r.max_bytes = max_bytes;
  r.kept_files = kept_files;
  struct stat error_info{};
  struct stat output_info{};
  r.on = r.folder.is_open() && stderr_is_log(r, error_info);
  r.owned = r.on;
  r.stdout_too = r.on && ::fstat(STDOUT_FILENO, &output_info) == 0 &&
                 same_file(error_info, output_info);
  return r.on;
}

LogReopen reopen_log(std::string& error) {
  std::lock_guard<std::mutex> hold(write_lock());
  Rotation& r = rotation();
  if (!r.owned) return LogReopen::kNotOwnFile;
  const int fd = open_private_file(r.folder, r.file_name, O_WRONLY | O_CREAT | O_APPEND, error);
  if (fd < 0) return LogReopen::kFailed;
  const bool taken = take_up_log_file(r, fd, error);
  ::close(fd);
  if (!taken) return LogReopen::kFailed;
  r.on = true;
  return LogReopen::kReopened;
}

void log_debug(const std::string& text) { write(LogLevel::kDebug, "debug", text); }
void log_info(const std::string& text) { write(LogLevel::kInfo, "info", text); }
void log_warning(const std::string& text) { write(LogLevel::kWarning, "warning", text); }
void log_error(const std::string& text) { write(LogLevel::kError, "error", text); }

}  // namespace tavrin::node
