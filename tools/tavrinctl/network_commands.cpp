// up, down and status: whole network files. down and status also work from what the runtime
// folder records (runtime_records.h), for nodes whose network file is gone or broken.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <map>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands.h"
#include "config/network_config.h"
#include "control_client.h"
#include "json_fields.h"
#include "runtime_records.h"
#include "status_report.h"
#include "text_layout.h"
#include "spawn/spawn.h"
#include "private_folder/private_folder.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;
using node::PrivateFolder;
using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(30);
// How long a process sent SIGKILL may take to be gone.
constexpr auto kKillTimeout = std::chrono::seconds(10);

bool load(const Options& options, config::NetworkConfig& network) {
  if (options.words.empty()) {
    std::fputs("tavrinctl: name a network file\n", stderr);
    return false;
  }
  config::ConfigError error;
  if (!config::load_network_config(options.words[0], network, error)) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.message.c_str());
    return false;
  }
  return true;
}

// The nodes a command acts on: those named with --node, else every node of the file.
std::vector<std::string> chosen_nodes(const Options& options, const config::NetworkConfig& network,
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

// Whether the process has ended: it no longer exists, or only its exit status is left for a
// parent to collect.
bool process_is_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && after_name + 2 < line.size() &&
         line[after_name + 2] == 'Z';
}

// The last lines of the node's log, reaching into its last rotated file (NODE.log.1) when the log
// was rotated just before them.
void show_log_tail(const std::string& node) {
  constexpr std::size_t kTailLines = 10;
  std::deque<std::string> lines;
  for (const std::string& path : {log_path(node) + ".1", log_path(node)}) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(std::move(line));
      if (lines.size() > kTailLines) lines.pop_front();
    }
  }
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
}

bool lies_in(const PrivateFolder& folder, const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.path());
  return !relative.empty() && *relative.begin() != "..";
}

// A link secret that does not exist yet is made: 32 random bytes as hex, mode 0600. It is created
// afresh (never through a link or over a file); its folder, when it lies in the runtime folder, is
// walked without following links. Whatever is at the path already is left for the node to judge.
bool ensure_secret(const PrivateFolder& runtime, const std::string& path, std::string& error) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0) return true;
  const fs::path parent = fs::path(path).parent_path();
  PrivateFolder checked;
  int folder_fd = -1;
  if (lies_in(runtime, parent) || parent.lexically_normal() == fs::path(runtime.path())) {
    if (!open_private_folder(&runtime, parent.string(), checked, error)) return false;
    folder_fd = ::fcntl(checked.fd(), F_DUPFD_CLOEXEC, 0);
  } else {
    std::error_code ec;
    fs::create_directories(parent, ec);
    folder_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder_fd < 0) {
    error = parent.string() + ": " + std::strerror(errno);
    return false;
  }
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[32];
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
    ::close(folder_fd);
    error = "cannot read /dev/urandom";
    return false;
  }
  const std::string name = fs::path(path).filename().string();
  const int fd = ::openat(folder_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(folder_fd);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string hex;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  hex += "\n";
  const bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
  if (!ok) error = path + ": " + std::strerror(errno);
  ::close(fd);
  return ok;
}

// Starts tavrind for the node in a session of its own, its output appended to `log_fd` (which the
// caller closes). Returns -1 with the reason in `error` when tavrind could not be run.
pid_t start_node(const std::string& config, const std::string& node, int log_fd, std::string& error) {
  spawn::SpawnRequest request;
  request.argv = {tavrind_path(), "--config", config, "--node", node};
  request.output = log_fd;
  request.error = log_fd;
  request.new_session = true;
  return spawn::spawn_process(request, error);
}

// The problems the node met while it started, one "part<TAB>reason" a line; printed one a line.
// Returns how many there were.
int report_startup_problems(const std::string& node) {
  wire::StartupReply reply;
  if (!ask<wire::ControlCommand::kStartup>(node, {}, reply).ok()) {
    std::fprintf(stderr, "tavrinctl: %s: cannot ask it what failed at start\n", node.c_str());
    return 1;
  }
  for (const auto& problem : reply.problems) {
    std::fprintf(stderr, "tavrinctl: %s: %s: %s\n", node.c_str(), problem.part.c_str(),
                 problem.reason.c_str());
  }
  return static_cast<int>(reply.problems.size());
}

}  // namespace

int command_up(const Options& options) {
  config::NetworkConfig network;
  if (!load(options, network)) return 1;
  bool ok;
  const auto nodes = chosen_nodes(options, network, ok);
  if (!ok) return 1;

  // Nothing is made or opened in the runtime folder before it is known to be this user's.
  std::string error;
  PrivateFolder runtime;
  PrivateFolder logs;
  if (!node::open_runtime_folder(wire::runtime_dir(), runtime, error) ||
      !node::open_private_folder(&runtime, runtime.path() + "/logs", logs, error)) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
    return 1;
  }
  for (const auto& link : network.links) {
    if (link.hpr_ip) continue;  // no secret: HPR/IP carries no proof of its own
    if (!ensure_secret(runtime, link.secret_file, error)) {
      std::fprintf(stderr, "tavrinctl: cannot create the secret %s: %s\n", link.secret_file.c_str(),
                   error.c_str());
      return 1;
    }
  }

  const std::string config = fs::absolute(options.words[0]).string();
  std::vector<std::pair<std::string, pid_t>> started;
  int result = 0;
  for (const auto& name : nodes) {
    if (node_is_running(name)) {
      std::printf("%s: already running\n", name.c_str());
      continue;
    }
    const int log_fd = node::open_private_file(logs, name + ".log", O_WRONLY | O_CREAT | O_APPEND, error);
    if (log_fd < 0) {
      std::fprintf(stderr, "tavrinctl: cannot start %s: %s\n", name.c_str(), error.c_str());
      result = 1;
      continue;
    }
    const pid_t pid = start_node(config, name, log_fd, error);
    ::close(log_fd);
    if (pid < 0) {
      std::fprintf(stderr, "tavrinctl: cannot start %s: %s\n", name.c_str(), error.c_str());
      return 1;
    }
    started.emplace_back(name, pid);
  }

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
    // A node answers once it has read its secrets and opened its listeners; what failed there
    // fails `up`, though the node runs on.
    if (ready && report_startup_problems(name) == 0) {
      std::printf("%s: started\n", name.c_str());
    } else if (ready) {
      std::fprintf(stderr, "tavrinctl: %s runs, but not as its network file says (see above and %s)\n",
                   name.c_str(), log_path(name).c_str());
      result = 1;
    } else {
      std::fprintf(stderr, "tavrinctl: %s did not start; its log (%s) says:\n", name.c_str(),
                   log_path(name).c_str());
      show_log_tail(name);
      result = 1;
    }
  }
  return result;
}

namespace {

// Why a node that runs is sent SIGTERM rather than asked on its socket.
std::string why_signalled(ControlResult result) {
  switch (result) {
    case ControlResult::kNotRunning: return "its socket does not answer";
    case ControlResult::kNoAnswer:
      return "it does not answer (no reply within " + control_timeout_text() + ")";
    case ControlResult::kRefused: return "it refused the connection unanswered";
    default: return "it ended the connection before it answered";
  }
}

// The node's tavrind when it is to be signalled: the process its pid file names, else the one
// behind its socket, each only when it runs as tavrind for this node under this user; else -1.
pid_t node_process(const std::string& name, pid_t behind_socket) {
  const pid_t recorded = recorded_node_process(name);
  if (recorded > 0) return recorded;
  return is_node_process(behind_socket, name) ? behind_socket : -1;
}

struct Stopping {
  std::string name;
  pid_t pid = -1;
  bool signalled = false;  // sent SIGTERM, not asked: SIGKILL follows when it does not end
};

// Waits until the node is gone, or the deadline passes.
bool wait_gone(const Stopping& node, Clock::time_point deadline) {
  for (;;) {
    if ((node.pid > 0 && process_is_gone(node.pid)) ||
        (node.pid <= 0 && !node_is_running(node.name))) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Stops each node: asked on its socket; or, when it cannot be asked (its socket is gone, or it
// does not answer, as a stopped or stuck node does not), sent SIGTERM at its tavrind, and SIGCONT
// so that a stopped one can act on it. Then waits until each is gone; one sent SIGTERM that has
// not ended after control_timeout() more is sent SIGKILL. 0 when every node that ran has stopped.
int stop_nodes(const std::vector<std::string>& nodes) {
  std::vector<Stopping> stopping;
  int result = 0;
  for (const auto& name : nodes) {
    pid_t pid = -1;
    wire::Empty reply;
    const ControlResult asked = ask<wire::ControlCommand::kStop>(name, {}, reply, &pid).result;
    if (asked == ControlResult::kOk) {
      stopping.push_back({name, pid, false});
      continue;
    }
    const pid_t process = node_process(name, pid);
    if (process > 0 && ::kill(process, SIGTERM) == 0) {
      ::kill(process, SIGCONT);
      std::printf("%s: %s; sent SIGTERM to pid %d\n", name.c_str(), why_signalled(asked).c_str(),
                  static_cast<int>(process));
      stopping.push_back({name, process, true});
      continue;
    }
    if (asked == ControlResult::kNotRunning) {
      std::printf("%s: not running\n", name.c_str());
      continue;
    }
    std::fprintf(stderr, "tavrinctl: %s; no tavrind of it is known to signal\n",
                 control_failure(name, asked).c_str());
    result = 1;
  }
  const auto deadline = Clock::now() + kStopTimeout;
  for (const auto& node : stopping) {
    bool gone = false;
    if (!node.signalled) {
      gone = wait_gone(node, deadline);
    } else if (wait_gone(node, Clock::now() + control_timeout())) {
      gone = true;
    } else if (is_node_process(node.pid, node.name) && ::kill(node.pid, SIGKILL) == 0) {
      std::printf("%s: did not end on SIGTERM; sent SIGKILL to pid %d\n", node.name.c_str(),
                  static_cast<int>(node.pid));
      gone = wait_gone(node, Clock::now() + kKillTimeout);
    } else {
      gone = process_is_gone(node.pid);
    }
    if (gone) {
      std::printf("%s: stopped\n", node.name.c_str());
    } else {
      std::fprintf(stderr, "tavrinctl: %s did not stop in time\n", node.name.c_str());
      result = 1;
    }
  }
  return result;
}

// Of the nodes the runtime folder records, those named with --node (all when none is).
std::vector<std::string> recorded_and_chosen(const Options& options) {
  std::vector<std::string> nodes;
  for (const auto& name : recorded_nodes()) {
    if (options.nodes.empty() ||
        std::find(options.nodes.begin(), options.nodes.end(), name) != options.nodes.end()) {
      nodes.push_back(name);
    }
  }
  return nodes;
}

// `down FILE` when FILE cannot be read: the nodes the runtime folder records as started from
// that file (their restart record names it) are stopped all the same.
int down_from_records(const Options& options) {
  std::error_code ec;
  const std::string file = fs::absolute(options.words[0], ec).lexically_normal().string();
  std::vector<std::string> nodes;
  for (const auto& name : recorded_and_chosen(options)) {
    const auto recorded = recorded_network_file(name);
    if (recorded && fs::path(*recorded).lexically_normal() == file &&
        (node_is_running(name) || recorded_node_process(name) > 0)) {
      nodes.push_back(name);
    }
  }
  if (nodes.empty()) {
    std::fprintf(stderr, "tavrinctl: no node started from %s runs in %s\n", file.c_str(),
                 wire::runtime_dir().c_str());
    return 1;
  }
  std::string names;
  for (const auto& name : nodes) names += " " + name;
  std::fprintf(stderr,
               "tavrinctl: stopping the nodes the runtime folder records as started from it:%s\n",
               names.c_str());
  return stop_nodes(nodes);
}

}  // namespace

int command_down(const Options& options) {
  if (options.all) {
    if (!options.words.empty()) return usage_error("down --all takes no network file");
    const auto nodes = recorded_and_chosen(options);
    // A node named that the runtime folder does not record cannot be stopped from it.
    bool all_recorded = true;
    for (const auto& name : options.nodes) {
      if (std::find(nodes.begin(), nodes.end(), name) != nodes.end()) continue;
      std::fprintf(stderr, "tavrinctl: node %s is not recorded in %s\n", name.c_str(),
                   wire::runtime_dir().c_str());
      all_recorded = false;
    }
    if (nodes.empty() && options.nodes.empty()) {
      std::printf("no node is recorded in %s\n", wire::runtime_dir().c_str());
    }
    const int stopped = stop_nodes(nodes);
    return all_recorded ? stopped : kExitFailed;
  }
  if (options.words.empty()) {
    return usage_error("down: name a network file, or say --all for every node the runtime "
                       "folder records");
  }
  config::NetworkConfig network;
  config::ConfigError error;
  if (!config::load_network_config(options.words[0], network, error)) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.message.c_str());
    return down_from_records(options);
  }
  bool ok;
  const auto nodes = chosen_nodes(options, network, ok);
  if (!ok) return 1;
  return stop_nodes(nodes);
}

namespace {

// A node's state in `status`, for people and in JSON.
const char* node_state(ControlResult result) {
  switch (result) {
    case ControlResult::kOk: return "running";
    case ControlResult::kNotRunning: return "not running";
    case ControlResult::kNoAnswer: return "not answering";
    case ControlResult::kRefused: return "refusing connections";
    case ControlResult::kFailed: return "connection broken";
  }
  return "connection broken";
}

std::string state_reason(ControlResult result) {
  switch (result) {
    case ControlResult::kNoAnswer:
      return "no reply within " + control_timeout_text() + " (stopped or stuck?)";
    case ControlResult::kRefused:
      return "it has no room for another connection (its open-file limit is reached; its log "
             "says more)";
    default: return "it ended the connection before it answered (see its log)";
  }
}

}  // namespace

namespace {

// One node as status found it.
struct NodeSeen {
  std::string name;
  ControlResult asked = ControlResult::kNotRunning;
  pid_t pid = -1;
  wire::StatusReply status;
};

std::vector<NodeSeen> look(const std::vector<std::string>& nodes) {
  std::vector<NodeSeen> seen;
  for (const auto& name : nodes) {
    NodeSeen node;
    node.name = name;
    node.asked = ask<wire::ControlCommand::kStatus>(name, {}, node.status, &node.pid).result;
    seen.push_back(std::move(node));
  }
  return seen;
}

Json status_json_of(const std::vector<NodeSeen>& seen) {
  Json list = Json::array();
  for (const auto& node : seen) {
    const bool running = node.asked == ControlResult::kOk;
    Json json = Json::object();
    json["node"] = node.name;
    json["running"] = running;
    json["state"] = node_state(node.asked);
    json["pid"] = node.asked != ControlResult::kNotRunning && node.pid > 0 ? Json(node.pid) : Json(nullptr);
    const Json own = running ? status_json(node.status) : status_json_absent();
    for (const auto& [key, value] : own.items()) json[key] = value;
    list.push_back(std::move(json));
  }
  return Json{{"runtime_dir", wire::runtime_dir()}, {"nodes", list}};
}

std::string status_text_of(const std::vector<NodeSeen>& seen, std::size_t width) {
  std::string out;
  for (const auto& node : seen) {
    char head[160];
    if (node.asked == ControlResult::kOk) {
      std::snprintf(head, sizeof head, "%s: running (pid %d)\n", node.name.c_str(),
                    static_cast<int>(node.pid));
      out += head + status_text(node.status, width);
    } else if (node.asked == ControlResult::kNotRunning) {
      out += node.name + ": not running\n";
    } else {
      const std::string process = node.pid > 0 ? " (pid " + std::to_string(node.pid) + ")" : "";
      out += node.name + ": " + node_state(node.asked) + process + ": " + state_reason(node.asked) + "\n";
    }
  }
  return out;
}

// Each fact of the nodes as one "path: value" for comparing two looks: a node's state, each of its
// status lines by what it is about.
std::map<std::string, std::string> facts_of(const std::vector<NodeSeen>& seen) {
  std::map<std::string, std::string> facts;
  for (const auto& node : seen) {
    facts[node.name] = node_state(node.asked);
    if (node.asked != ControlResult::kOk) continue;
    for (const auto& line : status_lines(node.status)) {
      // A session is named by its id; another fact by the words before its first ": " (a link,
      // a service, a count).
      const std::string session = "  session ";
      if (line.rfind(session, 0) == 0) {
        const std::size_t id_end = line.find(' ', session.size());
        facts[node.name + " session " + line.substr(session.size(), id_end - session.size())] =
            id_end == std::string::npos ? "" : line.substr(id_end + 1);
        continue;
      }
      const std::size_t colon = line.find(": ");
      const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
      facts[node.name + " " + key] = colon == std::string::npos ? "" : line.substr(colon + 2);
    }
  }
  return facts;
}

std::string clock_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return stamp;
}

volatile std::sig_atomic_t g_watch_ended = 0;

// --watch: on a terminal the screen is drawn again at each interval; otherwise a line is printed
// for each fact that changed (with the time), and the whole status once at the start. Ends on
// SIGINT or SIGTERM with 0.
int watch_status(const std::vector<std::string>& nodes, const Options& options) {
  std::chrono::milliseconds interval{2000};
  if (!options.interval.empty()) {
    const std::size_t digits = options.interval.find_first_not_of("0123456789.");
    const double seconds = digits == std::string::npos && options.interval.size() <= 8
                               ? std::strtod(options.interval.c_str(), nullptr)
                               : 0;
    if (!(seconds >= 0.1 && seconds <= 3600)) {
      return usage_error("status: --interval takes seconds, 0.1 to 3600, not " + options.interval);
    }
    interval = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  }
  struct sigaction action{};
  action.sa_handler = [](int) { g_watch_ended = 1; };
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::map<std::string, std::string> before;
  bool first = true;
  while (g_watch_ended == 0) {
    const auto seen = look(nodes);
    if (terminal) {
      // Home, clear the screen, then the status as `status` shows it.
      std::printf("\x1b[H\x1b[2J%s  (every %.1f s; Ctrl-C ends)\n\n%s", clock_now().c_str(),
                  static_cast<double>(interval.count()) / 1000, status_text_of(seen, output_width()).c_str());
    } else if (options.json) {
      const Json json = status_json_of(seen);
      const std::string text = json.dump();
      static std::string last;
      if (text != last) print_json(json);
      last = text;
    } else {
      const auto facts = facts_of(seen);
      if (first) {
        std::fputs(status_text_of(seen, kNoWidth).c_str(), stdout);
      } else {
        for (const auto& [key, value] : facts) {
          const auto was = before.find(key);
          if (was == before.end()) {
            std::printf("%s %s: %s\n", clock_now().c_str(), key.c_str(), value.c_str());
          } else if (was->second != value) {
            std::printf("%s %s: %s (was %s)\n", clock_now().c_str(), key.c_str(), value.c_str(),
                        was->second.c_str());
          }
        }
        for (const auto& [key, value] : before) {
          if (facts.count(key) == 0) std::printf("%s %s: gone\n", clock_now().c_str(), key.c_str());
        }
      }
      before = facts;
    }
    first = false;
    std::fflush(stdout);
    // Sleeps in the kernel until the interval is over or a signal ends the watch.
    timespec rest{static_cast<time_t>(interval.count() / 1000),
                  static_cast<long>(interval.count() % 1000) * 1000000};
    while (g_watch_ended == 0 && ::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
  return kExitOk;
}

}  // namespace

int command_status(const Options& options) {
  std::vector<std::string> nodes;
  if (!options.words.empty()) {
    config::NetworkConfig network;
    if (!load(options, network)) return 1;
    bool ok;
    nodes = chosen_nodes(options, network, ok);
    if (!ok) return 1;
  } else if (!options.nodes.empty()) {
    nodes = options.nodes;
  } else {
    nodes = recorded_nodes();
    if (nodes.empty() && !options.json) {
      std::printf("no node is running in %s\n", wire::runtime_dir().c_str());
    }
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  if (!options.watch && !options.interval.empty()) return usage_error("status: --interval goes with --watch");
  if (options.watch) return watch_status(nodes, options);

  const auto seen = look(nodes);
  bool all_running = !nodes.empty();
  for (const auto& node : seen) all_running = all_running && node.asked == ControlResult::kOk;
  if (options.json) {
    print_json(status_json_of(seen));
  } else {
    std::fputs(status_text_of(seen, output_width()).c_str(), stdout);
  }
  return all_running ? 0 : kExitSomeNotRunning;
}

}  // namespace tavrin::ctl
