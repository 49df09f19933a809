/*
 * Runs real programs as child processes with piped input and output under a time bound, and builds
 * a disposable network on top of that. The network text is rewritten with absolute paths and
 * leased ports, saved in a temporary folder, and started through tavrinctl; programs then run
 * against it with that folder in their environment. Each child passes through start_child and then
 * collect, which reads its output and reaps it; for background programs the second half waits for
 * wait() or the destructor. The destructor ends background programs first, then the nodes, then
 * removes the folder.
 */
#include "test_network.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "spawn/spawn.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Steps over the inserted text, so a replacement that itself contains `from` is not replaced
    // again. `from` must not be empty, as an empty string matches everywhere.
    at += to.size();
  }
  return text;
}

// The spans of the file's [[links]] tables of kind hpr-ip: an address there names the first of
// five UDP ports.
std::vector<std::pair<std::size_t, std::size_t>> hpr_link_spans(const std::string& text) {
  // The match needs a line break and then only blanks before the key, so a commented-out kind line
  // does not count.
  static const std::regex kind(R"(\n[ \t]*kind[ \t]*=[ \t]*"hpr-ip")");
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t start = 0;
  while (start < text.size()) {
    // [start, end) is one table: from its header line to the next one.
    const std::size_t next = text.find("\n[", start);
    // One past the line break, so the next table starts exactly at its "[" and the prefix test
    // below works. Text before the first header becomes a span of its own, which that test
    // rejects.
    const std::size_t end = next == std::string::npos ? text.size() : next + 1;
    const std::string table = text.substr(start, end - start);
    if (table.rfind("[[links]]", 0) == 0 && std::regex_search(table, kind)) {
      spans.emplace_back(start, end);
    }
    start = end;
  }
  return spans;
}

// Every distinct loopback port of the file gets a port of its own from the lease (a run of five
// for an end of an hpr-ip link); false when the lease has none left (its error() says why).
bool with_fresh_ports(std::string& text, PortLease& lease) {
  static const std::regex address(R"(127\.0\.0\.1:(\d+))");
  constexpr int kHprPorts = 5;  // an HPR/IP node's ports: the first and the next four
  const auto hpr_spans = hpr_link_spans(text);
  const auto in_hpr_link = [&](std::size_t position) {
    for (const auto& [start, end] : hpr_spans) {
      if (position >= start && position < end) return true;
    }
    return false;
  };
  // Maps each port in the file to its replacement. An address that appears twice, as when one node
  // listens and another connects, gets the same new port both times, so the two still meet.
  std::map<std::string, int> ports;
  // Built apart from `text`, because the iterator and the link spans both refer to positions in
  // the unchanged original.
  std::string result;
  auto begin = std::sregex_iterator(text.begin(), text.end(), address);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string original = (*it)[1].str();
    const auto position = static_cast<std::size_t>(it->position());
    if (!ports.count(original)) {
      const int port = in_hpr_link(position) ? lease.take_run(kHprPorts) : lease.take();
      if (port == 0) return false;
      ports[original] = port;
    }
    result += text.substr(last, position - last);
    result += "127.0.0.1:" + std::to_string(ports[original]);
    last = static_cast<std::size_t>(it->position() + it->length());
  }
  result += text.substr(last);
  text = std::move(result);
  return true;
}

// The environment of this process, cleared of what would tie a child to another node or program.
// With an empty `node`, an inherited TAVRIN_NODE is removed rather than passed on.
spawn::Environment base_environment(const std::string& runtime_dir, const std::string& node,
                                   const std::map<std::string, std::string>& extra) {
  spawn::Environment env = spawn::current_environment();
  env.erase("TAVRIN_ATTACH_ID");
  env.erase("TAVRIN_TP_NAME");
  env.erase("DPATH");
  // A test runner under a service manager does not lend its notify socket to the nodes.
  env.erase("NOTIFY_SOCKET");
  env.erase("WATCHDOG_USEC");
  env.erase("WATCHDOG_PID");
  env["TAVRIN_RUNTIME_DIR"] = runtime_dir;
  if (!node.empty()) {
    env["TAVRIN_NODE"] = node;
  } else {
    env.erase("TAVRIN_NODE");
  }
  // Applied last, so a test's own values win over everything set or erased above.
  for (const auto& [key, value] : extra) env[key] = value;
  return env;
}

// Copying a Child copies only the descriptor numbers, not the pipes, so just one copy may be
// handed to collect.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string error;  // why it did not start (pid -1)
};

// Started in a session of its own, with no controlling terminal, like the nodes tavrinctl starts
// and the programs their attach managers start.
Child start_child(const std::string& path, const std::vector<std::string>& args,
                  spawn::Environment env, const std::string& input, const std::string& directory) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these ends out of other children: a stray copy of a write end would hold a
  // pipe open after its program ended, and its reader would wait for an end of file that does not
  // come.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return {.error = std::string("pipe: ") + std::strerror(errno)};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return {.error = std::string("pipe: ") + std::strerror(errno)};
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    return {.error = std::string("pipe: ") + std::strerror(errno)};
  }
  spawn::SpawnRequest request;
  request.argv = {path};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.environment = std::move(env);
  request.directory = directory;
  request.input = in_pipe[0];
  request.output = out_pipe[1];
  request.error = err_pipe[1];
  // As leader of its own session the child also leads a process group whose id is its pid, so a
  // kill of -pid reaches the programs it started too.
  request.new_session = true;
  Child child;
  // The child's three ends are closed here whether or not it started. If this process kept the
  // write ends, collect would not see the output end.
  child.pid = spawn::spawn_process(request, child.error);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (child.pid < 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return child;
  }
  // The write end is closed right after this, so a program that reads its input to the end
  // finishes reading, at once when the input is empty.
  if (!input.empty()) {
    // Small inputs only: the pipe holds them whole.
    [[maybe_unused]] const ssize_t n = ::write(in_pipe[1], input.data(), input.size());
  }
  ::close(in_pipe[1]);
  child.out = out_pipe[0];
  child.err = err_pipe[0];
  return child;
}

// What a run that did not start reports: no exit code, the reason on its standard error.
RunResult not_started(const Child& child) {
  RunResult result;
  result.err = "harness: cannot start: " + child.error + "\n";
  return result;
}

// Works in two phases under one deadline: read both outputs until they close, then reap the
// process. It closes the descriptors and takes the exit status, so it may run only once for a
// child.
RunResult collect(Child child, std::chrono::milliseconds timeout) {
  RunResult result;
  const auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  int open_fds = 2;
  char buffer[65536];
  // Both pipes are watched together: reading one to its end first would block a child that had
  // filled the other.
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // The whole group is killed, since a program the child started may hold the pipes open.
      // Output read so far stays in the result.
      result.timed_out = true;
      ::kill(-child.pid, SIGKILL);
      ::kill(child.pid, SIGKILL);
      break;
    }
    // Waits for the time left but at most one second, then works it out again: with 2500 ms left,
    // a silent child is waited for in rounds of about 1000, 1000 and 500 ms.
    if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores an entry whose descriptor is negative, so a finished stream drops out while
        // the other goes on.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  if (result.timed_out) {
    ::waitpid(child.pid, &status, 0);
  } else {
    // Output is closed; give the process the rest of the time to end.
    for (;;) {
      // waitpid has no time bound of its own, so it is polled every 5 ms. This catches a child
      // that closed its outputs but keeps running.
      const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
      if (done == child.pid) break;
      if (Clock::now() > deadline) {
        result.timed_out = true;
        ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137, which is also what a run
  // killed at its bound normally shows, together with timed_out.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

std::string program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return bin_dir() + "/" + program;
}

// Whether the process is gone or has ended and waits to be reaped: a node that tavrinctl started
// is reaped by whoever adopted it, which may take its time.
bool has_ended(pid_t pid) {
  // Signal 0 sends nothing and only asks whether the pid exists. An error other than ESRCH, such
  // as a lack of permission, means that it does.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  // The line reads like "42 (name) Z 1 ...". The name may itself hold blanks and parentheses, so
  // the last ")" is the one that ends it, and the state letter stands two characters further on.
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && after_name + 2 < line.size() &&
         line[after_name + 2] == 'Z';
}

pid_t read_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  // Zero and negative numbers are refused because kill would take them as process groups rather
  // than as one process.
  if (!(in >> pid) || pid <= 0) return -1;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string bin_dir() { return TAVRIN_TEST_BIN_DIR; }
std::string config_dir() { return TAVRIN_TEST_CONFIG_DIR; }

// Once `collected` is set, the descriptors are closed and the pid is reaped, so the destructor
// must neither kill nor collect it again: the system may have given both numbers to something
// else.
struct TestNetwork::Spawned {
  Child child;
  bool collected = false;
};

TestNetwork::TestNetwork(const std::string& network_toml, std::vector<std::string> nodes) {
  if (!write_network(network_toml)) return;
  const RunResult r = up(nodes);
  start_log_ = r.out + r.err;
  started_ = r.exit_code == 0;
}

TestNetwork::TestNetwork(const std::string& network_toml, NodePlacement placement)
    : placement_(std::move(placement)) {
  if (!write_network(network_toml)) return;
  std::vector<std::string> nodes;
  for (const auto& [node, prefix] : placement_.prefix) nodes.push_back(node);
  const RunResult r = up(nodes);
  start_log_ = r.out + r.err;
  started_ = r.exit_code == 0;
}

bool TestNetwork::write_network(const std::string& network_toml) {
  // A writable array, because mkdtemp replaces the six X in place.
  char pattern[] = "/tmp/tvt-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  runtime_dir_ = dir != nullptr ? dir : "/tmp/tvt-failed";
  std::string text = network_toml;
  // The opening quote is part of the match, so only strings that begin with the relative path are
  // changed.
  text = replace_all(text, "\"../build/bin/", "\"" + bin_dir() + "/");
  text = replace_all(text, "\"samples/", "\"" + config_dir() + "/samples/");
  network_file_ = runtime_dir_ + "/network.toml";
  if (!with_fresh_ports(text, ports_)) {
    start_log_ = "harness: no loopback port for the network: " + ports_.error() + "\n";
    return false;
  }
  std::ofstream(network_file_) << text;
  return true;
}

RunResult TestNetwork::up(const std::vector<std::string>& nodes) const {
  std::vector<std::string> args{"up", network_file_};
  std::vector<std::string> placed;
  for (const auto& node : nodes) {
    if (placement_.prefix.count(node) != 0) {
      placed.push_back(node);
    } else {
      args.push_back("--node");
      args.push_back(node);
    }
  }
  RunResult all;
  all.exit_code = 0;
  // `args` starts with two words, so more than two means that nodes without a placement were
  // named. With nothing placed and none named, the plain "up" starts every node. When all named
  // nodes are placed it is skipped, as it would start every node outside its prefix. For nodes A
  // and B with B placed, this runs "up FILE --node A" and the loop starts B.
  if (placed.empty() || args.size() > 2) all = ctl(args);
  // A placed node's tavrinctl runs under its prefix, and the node it starts stays there.
  for (const auto& node : placed) {
    const auto& prefix = placement_.prefix.at(node);
    // The first word of the prefix is the program to start and the rest are its first arguments,
    // so a prefix must hold at least one word.
    std::vector<std::string> words(prefix.begin() + 1, prefix.end());
    for (const auto& word : {bin_dir() + "/tavrinctl", std::string("up"), network_file_,
                             std::string("--node"), node}) {
      words.push_back(word);
    }
    const Child child = start_child(prefix.front(), words, base_environment(runtime_dir_, "", {}),
                                    "", runtime_dir_);
    const RunResult r = child.pid < 0 ? not_started(child)
                                      : collect(child, std::chrono::milliseconds(60000));
    all.out += r.out;
    all.err += r.err;
    // A later success does not hide an earlier failure; of several failures, the last one's code
    // is kept.
    if (r.exit_code != 0) all.exit_code = r.exit_code;
  }
  return all;
}

std::string demo_network_text() {
  std::ifstream in(config_dir() + "/demo.toml");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TestNetwork TestNetwork::demo(std::vector<std::string> nodes, const std::string& extra) {
  return TestNetwork(demo_network_text() + extra, std::move(nodes));
}

std::string timings(const std::string& node, const std::string& lines) {
  // The leading line break puts the header on a line of its own even when the text before it does
  // not end with one.
  return "\n[nodes." + node + ".timings]\n" + lines;
}

TestNetwork::TestNetwork(TestNetwork&& other) noexcept
    : runtime_dir_(std::move(other.runtime_dir_)),
      network_file_(std::move(other.network_file_)),
      start_log_(std::move(other.start_log_)),
      started_(other.started_),
      spawned_(std::move(other.spawned_)),
      placement_(std::move(other.placement_)),
      ports_(std::move(other.ports_)) {
  // An empty runtime_dir_ tells the destructor that there is nothing to stop or remove. It is
  // cleared explicitly because the standard does not promise that a moved-from string is empty.
  other.runtime_dir_.clear();
  other.spawned_.clear();
}

TestNetwork::~TestNetwork() {
  if (runtime_dir_.empty()) return;
  for (Spawned* s : spawned_) {
    if (!s->collected && s->child.pid > 0) {
      ::kill(-s->child.pid, SIGKILL);
      ::kill(s->child.pid, SIGKILL);
      // Called for its reaping and closing; the result is dropped.
      collect(s->child, std::chrono::milliseconds(5000));
    }
    delete s;
  }
  // Comes before the folder is removed, because both the pid files and the network file are read
  // from it.
  stop_every_node(runtime_dir_, network_file_);
  std::error_code ec;
  // With TAVRIN_TEST_KEEP set to any value, even an empty one, the folder stays for a look at its
  // logs. The error code form keeps a failed removal from throwing out of the destructor.
  if (std::getenv("TAVRIN_TEST_KEEP") == nullptr) fs::remove_all(runtime_dir_, ec);
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  // Unlike TestNetwork::run, this passes the environment on as it is, including any TAVRIN_
  // variables.
  spawn::Environment env = spawn::current_environment();
  for (const auto& [key, value] : options.env) env[key] = value;
  const Child child = start_child(path, args, std::move(env), options.input, options.directory);
  if (child.pid < 0) return not_started(child);
  return collect(child, options.timeout);
}

void stop_every_node(const std::string& runtime_dir, const std::string& network_file) {
  // Node pids (each leads its own process group, with the programs it started).
  std::vector<pid_t> nodes;
  std::error_code ec;
  // The pids are read before "down" runs, so the list holds even if the pid files disappear during
  // it. If the folder cannot be opened, the error code makes the loop empty.
  for (const auto& entry : fs::directory_iterator(runtime_dir, ec)) {
    if (entry.path().extension() == ".pid") nodes.push_back(read_pid(entry.path().string()));
  }
  const Child down = start_child(bin_dir() + "/tavrinctl", {"down", network_file},
                                 base_environment(runtime_dir, "", {}), "", runtime_dir);
  if (down.pid > 0) collect(down, std::chrono::milliseconds(60000));
  for (pid_t pid : nodes) {
    // An unreadable pid file gives -1, and kill with -1 would signal every process this user may
    // signal. For a node that has already stopped, the kills simply fail.
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
  }
}

std::string TestNetwork::work_dir(const std::string& node) const {
  return runtime_dir_ + "/work/" + node;
}

std::string TestNetwork::state_dir(const std::string& node) const {
  return runtime_dir_ + "/state/" + node;
}

RunResult TestNetwork::run(const std::string& node, const std::string& program,
                           const std::vector<std::string>& args, const RunOptions& options) const {
  const auto env = base_environment(runtime_dir_, node, options.env);
  const Child child = start_child(program_path(program), args, env, options.input,
                                  options.directory.empty() ? runtime_dir_ : options.directory);
  if (child.pid < 0) return not_started(child);
  return collect(child, options.timeout);
}

RunResult TestNetwork::ctl(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra) const {
  const auto env = base_environment(runtime_dir_, "", extra);
  const Child child = start_child(bin_dir() + "/tavrinctl", args, env, "", runtime_dir_);
  if (child.pid < 0) return not_started(child);
  return collect(child, std::chrono::milliseconds(60000));
}

// Nothing reads the program's output until wait() or the destructor does, so one that writes more
// than a pipe holds stops there until then. The record stays in spawned_ for the life of the
// network, even after it is collected.
pid_t TestNetwork::spawn(const std::string& node, const std::string& program,
                         const std::vector<std::string>& args, const RunOptions& options) {
  const auto env = base_environment(runtime_dir_, node, options.env);
  auto* s = new Spawned;
  s->child = start_child(program_path(program), args, env, options.input,
                         options.directory.empty() ? runtime_dir_ : options.directory);
  spawned_.push_back(s);
  return s->child.pid;
}

// The time bound counts from this call, not from spawn(). A pid that is unknown or already
// collected gives a default result, with exit code -1.
RunResult TestNetwork::wait(pid_t pid, std::chrono::milliseconds timeout) {
  for (Spawned* s : spawned_) {
    if (s->child.pid == pid && !s->collected) {
      s->collected = true;
      return collect(s->child, timeout);
    }
  }
  return {};
}

bool TestNetwork::stop_nodes(const std::vector<std::string>& nodes) {
  // With no nodes named, this is the same plain "down" that stop_every_node runs.
  std::vector<std::string> args{"down", network_file_};
  for (const auto& node : nodes) {
    args.push_back("--node");
    args.push_back(node);
  }
  return ctl(args).exit_code == 0;
}

bool TestNetwork::start_nodes(const std::vector<std::string>& nodes) {
  // Going through up() puts a placed node back under its prefix.
  return up(nodes).exit_code == 0;
}

void TestNetwork::kill_node(const std::string& node) {
  const pid_t pid = read_pid(runtime_dir_ + "/" + node + ".pid");
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  // kill returns before the process is gone, and the node is not this process's child, so it
  // cannot be waited for. The loop polls for about 5 seconds (500 times 10 ms) and then returns
  // either way.
  for (int i = 0; i < 500 && !has_ended(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A killed node leaves its socket and pid file behind; the next start replaces them.
}

bool wait_for_text(const std::string& path, const std::string& text,
                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The whole file is read again each time, and one that does not exist yet reads as empty, so
  // waiting may begin before it is created. A timeout of zero returns false without looking.
  while (Clock::now() < deadline) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavrin::test
