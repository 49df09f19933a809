// up, down and status: whole network files.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands.h"
#include "config/network_config.h"
#include "control_client.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(30);

bool load(const Options& options, node::NetworkConfig& network) {
  if (options.words.empty()) {
    std::fputs("tavrinctl: name a network file\n", stderr);
    return false;
  }
  node::ConfigError error;
  if (!node::load_network_config(options.words[0], network, error)) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.message.c_str());
    return false;
  }
  return true;
}

// The nodes a command acts on: those named with --node, else every node of the file.
std::vector<std::string> chosen_nodes(const Options& options, const node::NetworkConfig& network,
                                      bool& ok) {
  ok = true;
  std::vector<std::string> nodes;
  if (options.nodes.empty()) {
    for (const auto& n : network.nodes) nodes.push_back(n.name);
    return nodes;
  }
  for (const auto& name : options.nodes) {
    if (network.find_node(name) == nullptr) {
      std::fprintf(stderr, "tavrinctl: %s has no node %s\n", network.file.c_str(), name.c_str());
      ok = false;
    }
    nodes.push_back(name);
  }
  return nodes;
}

std::string tavrind_path() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "tavrind").string();
}

std::string log_path(const std::string& node) {
  return wire::runtime_dir() + "/logs/" + node + ".log";
}

pid_t read_pid(const std::string& node) {
  std::ifstream in(wire::runtime_dir() + "/" + node + ".pid");
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return -1;
  return static_cast<pid_t>(pid);
}

void show_log_tail(const std::string& node) {
  std::ifstream in(log_path(node));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::size_t from = lines.size() > 10 ? lines.size() - 10 : 0;
  for (std::size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "  %s\n", lines[i].c_str());
}

// A link secret that does not exist yet is made: 32 random bytes as hex, mode 0600.
bool ensure_secret(const std::string& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[32];
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  std::string hex;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  hex += "\n";
  const bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
  ::close(fd);
  return ok;
}

pid_t start_node(const std::string& config, const std::string& node) {
  const std::string binary = tavrind_path();
  const std::string log = log_path(node);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDONLY);
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
  if (log_fd >= 0) {
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
  }
  ::execl(binary.c_str(), "tavrind", "--config", config.c_str(), "--node", node.c_str(),
          static_cast<char*>(nullptr));
  std::fprintf(stderr, "tavrinctl: cannot run %s\n", binary.c_str());
  _exit(127);
}

}  // namespace

int command_up(const Options& options) {
  node::NetworkConfig network;
  if (!load(options, network)) return 1;
  bool ok;
  const auto nodes = chosen_nodes(options, network, ok);
  if (!ok) return 1;

  std::error_code ec;
  fs::create_directories(wire::runtime_dir() + "/logs", ec);
  ::chmod(wire::runtime_dir().c_str(), 0700);
  for (const auto& link : network.links) {
    if (!ensure_secret(link.secret_file)) {
      std::fprintf(stderr, "tavrinctl: cannot create the secret %s\n", link.secret_file.c_str());
      return 1;
    }
  }

  const std::string config = fs::absolute(options.words[0]).string();
  std::vector<std::pair<std::string, pid_t>> started;
  for (const auto& name : nodes) {
    if (node_is_running(name)) {
      std::printf("%s: already running\n", name.c_str());
      continue;
    }
    const pid_t pid = start_node(config, name);
    if (pid < 0) {
      std::fprintf(stderr, "tavrinctl: cannot start %s\n", name.c_str());
      return 1;
    }
    started.emplace_back(name, pid);
  }

  int result = 0;
  const auto deadline = Clock::now() + kStartTimeout;
  for (const auto& [name, pid] : started) {
    bool ready = false;
    while (Clock::now() < deadline) {
      if (node_is_running(name)) {
        ready = true;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it ended before it was ready
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ready) {
      std::printf("%s: started\n", name.c_str());
    } else {
      std::fprintf(stderr, "tavrinctl: %s did not start; its log (%s) says:\n", name.c_str(),
                   log_path(name).c_str());
      show_log_tail(name);
      result = 1;
    }
  }
  return result;
}

int command_down(const Options& options) {
  node::NetworkConfig network;
  if (!load(options, network)) return 1;
  bool ok;
  const auto nodes = chosen_nodes(options, network, ok);
  if (!ok) return 1;

  std::vector<std::pair<std::string, pid_t>> stopping;
  for (const auto& name : nodes) {
    const pid_t pid = read_pid(name);
    wire::ControlReply reply;
    if (send_control(name, "stop", {}, reply) != ControlResult::kOk) {
      std::printf("%s: not running\n", name.c_str());
      continue;
    }
    stopping.emplace_back(name, pid);
  }
  int result = 0;
  const auto deadline = Clock::now() + kStopTimeout;
  for (const auto& [name, pid] : stopping) {
    bool gone = false;
    while (Clock::now() < deadline) {
      if ((pid > 0 && ::kill(pid, 0) != 0) || (pid <= 0 && !node_is_running(name))) {
        gone = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (gone) {
      std::printf("%s: stopped\n", name.c_str());
    } else {
      std::fprintf(stderr, "tavrinctl: %s did not stop in time\n", name.c_str());
      result = 1;
    }
  }
  return result;
}

int command_status(const Options& options) {
  std::vector<std::string> nodes;
  if (!options.words.empty()) {
    node::NetworkConfig network;
    if (!load(options, network)) return 1;
    bool ok;
    nodes = chosen_nodes(options, network, ok);
    if (!ok) return 1;
  } else {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(wire::runtime_dir(), ec)) {
      if (entry.path().extension() == ".sock") nodes.push_back(entry.path().stem().string());
    }
    if (nodes.empty()) std::printf("no node is running in %s\n", wire::runtime_dir().c_str());
  }
  for (const auto& name : nodes) {
    wire::ControlReply reply;
    if (send_control(name, "status", {}, reply) != ControlResult::kOk) {
      std::printf("%s: not running\n", name.c_str());
      continue;
    }
    std::printf("%s: running (pid %d)\n", name.c_str(), static_cast<int>(read_pid(name)));
    std::string text = reply.text;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
      std::printf("  %s\n", line.c_str());
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return 0;
}

}  // namespace tavrin::ctl
