/*
 * Finds which node to start, reads its restart file, spawns the process with its output going to a
 * log, then polls the node's socket until it answers. Each step depends on the one before, and any
 * failure returns false without a message. The node's name ties the steps together: it selects the
 * restart file, must match that file's third line, names the log and is the socket polled.
 */
#include "kernel_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "private_folder/private_folder.h"
#include "spawn/spawn.h"
#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"

namespace tavrin::client {
namespace {

constexpr const char* kRestartSuffix = ".restart";
constexpr std::size_t kMaxRestartFile = 3 * 4096 + 3;  // three paths and their line ends
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kAnswerCheck = std::chrono::milliseconds(20);

// TAVRIN_NODE, else the only node with a restart file; empty when there is none.
std::string node_to_start(const node::PrivateFolder& runtime) {
  if (const char* named = std::getenv("TAVRIN_NODE"); named != nullptr && *named != '\0') return named;
  // Opening "." gives a separate descriptor, which closedir closes later while the runtime
  // folder's own stays open.
  const int fd = ::openat(runtime.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return {};
  }
  std::vector<std::string> found;
  const std::string suffix = kRestartSuffix;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // The size test skips a file named just ".restart". For "a.restart", 9 - 8 = 1 character is
    // kept: "a".
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(name.substr(0, name.size() - suffix.size()));
    }
  }
  ::closedir(folder);
  // With two or more candidates none is chosen, so TAVRIN_NODE has to decide.
  return found.size() == 1 ? found.front() : std::string();
}

// The three lines of the node's restart file; false when it cannot be read safely or is not one.
bool read_restart(const node::PrivateFolder& runtime, const std::string& name,
                  std::vector<std::string>& lines) {
  std::string error;
  const int fd = node::open_private_file(runtime, name + kRestartSuffix, O_RDONLY, error);
  if (fd < 0) return false;
  // One byte more than the limit, so that an oversized file shows as size 12292 rather than
  // looking like one of exactly 12291.
  std::string text(kMaxRestartFile + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (size > kMaxRestartFile) return false;
  text.resize(size);
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Each line needs its line end, the last one too; a file cut short is refused.
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // An empty file gives no lines and fails the count.
  return lines.size() == 3 && !lines[0].empty() && lines[0][0] == '/' && !lines[1].empty() &&
         lines[1][0] == '/' && lines[2] == name;
}

}  // namespace

bool start_node_again() {
  std::string error;
  node::PrivateFolder runtime;
  if (!node::open_runtime_folder(wire::runtime_dir(), runtime, error)) return false;
  const std::string name = node_to_start(runtime);
  std::vector<std::string> lines;
  // The name becomes part of file names below, so a slash, possible through TAVRIN_NODE, is
  // refused before any file is opened.
  if (name.empty() || name.find('/') != std::string::npos || !read_restart(runtime, name, lines)) {
    return false;
  }
  node::PrivateFolder logs;
  if (!node::open_private_folder(&runtime, runtime.path() + "/logs", logs, error)) return false;
  const int log_fd = node::open_private_file(logs, name + ".log", O_WRONLY | O_CREAT | O_APPEND, error);
  if (log_fd < 0) return false;
  spawn::SpawnRequest request;
  request.argv = {lines[0], "--config", lines[1], "--node", name};
  request.output = log_fd;
  request.error = log_fd;
  request.new_session = true;
  const pid_t pid = spawn::spawn_process(request, error);
  ::close(log_fd);
  if (pid < 0) return false;

  // A steady clock keeps the limit at 30 seconds even when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = wire::connect_node_socket(name);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    int status = 0;
    // WNOHANG makes waitpid return 0 while the process runs, so the loop goes on; once it has
    // ended, this also reaps it.
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // it ended before it answered
    std::this_thread::sleep_for(kAnswerCheck);
  }
  // On a timeout the process is left running and may still come up later.
  return false;
}

}  // namespace tavrin::client
