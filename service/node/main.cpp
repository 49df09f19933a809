// tavrind: runs one node of a network file in the foreground.
//
//   tavrind --config NETWORK.toml --node NODE [--log-level debug|info|warning|error]
//
// The node reads the network file, checks its runtime folder before it makes or opens anything
// there, opens its state under the node's state folder, listens on its local socket, and carries
// the conversations of the programs that connect, until SIGTERM, SIGINT or `tavrinctl down`. It
// logs to standard error. What fails while it starts (a link secret, a listening or partner
// address) is logged and kept for `tavrinctl up` (server/startup_report.h); the node runs on.

#include <fcntl.h>
#include <netdb.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/network_config.h"
#include "links/link_manager.h"
#include "server/local_server.h"
#include "server/node_log.h"
#include "server/node_services.h"
#include "server/startup_report.h"
#include "store/private_folder.h"
#include "store/state_store.h"
#include "wire/local_endpoint.h"

namespace {

using namespace tavrin::node;

void usage() {
  std::fprintf(stderr,
               "usage: tavrind --config NETWORK.toml --node NODE [--log-level LEVEL]\n"
               "       LEVEL is debug, info, warning or error (default info, or TAVRIN_LOG_LEVEL)\n");
}

// A working folder that does not exist yet is created and seeded with the files of its seed. One
// in the runtime folder is reached without following links and must be this user's.
void prepare_working_directories(const NodeConfig& node, const PrivateFolder& runtime) {
  namespace fs = std::filesystem;
  for (const auto& tp : node.tps) {
    if (tp.directory.empty()) continue;
    std::error_code ec;
    const fs::path relative = fs::path(tp.directory).lexically_relative(runtime.path());
    const bool in_runtime = !relative.empty() && *relative.begin() != "..";
    struct stat info{};
    const bool existed = ::lstat(tp.directory.c_str(), &info) == 0;
    if (in_runtime) {
      PrivateFolder folder;
      std::string error;
      if (!open_private_folder(&runtime, tp.directory, folder, error)) {
        log_warning("working folder of " + tp.name + ": " + error);
        continue;
      }
    } else if (!existed) {
      fs::create_directories(tp.directory, ec);
      if (ec) {
        log_warning("cannot create " + tp.directory + ": " + ec.message());
        continue;
      }
    }
    if (existed) continue;
    if (!tp.seed.empty()) {
      fs::copy(tp.seed, tp.directory, fs::copy_options::recursive | fs::copy_options::skip_existing,
               ec);
      if (ec) log_warning("cannot seed " + tp.directory + " from " + tp.seed + ": " + ec.message());
    }
  }
}

// The address of each partner this node connects to must resolve; one that does not is a startup
// problem (the link keeps retrying, in case the name comes to resolve later).
void check_partner_addresses(const NetworkConfig& network, const NodeConfig& node) {
  for (const auto& link : network.links) {
    const bool first = link.first.node == node.name;
    if (!first && link.second.node != node.name) continue;
    const LinkEnd& partner = first ? link.second : link.first;
    if (!(node.name < partner.node)) continue;  // the partner connects to this node
    const auto colon = partner.address.rfind(':');
    if (colon == std::string::npos) continue;
    std::string host = partner.address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = partner.address.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
      report_startup_problem("link " + link.name, "cannot resolve the address of " + partner.node +
                                                      ", " + partner.address + ": " +
                                                      ::gai_strerror(rc));
      continue;
    }
    ::freeaddrinfo(found);
  }
}

// tavrinctl down waits for this process to be gone: it reads the pid from <node>.pid.
void write_pid_file(const PrivateFolder& runtime, const std::string& node) {
  std::string error;
  const int fd = open_private_file(runtime, node + ".pid", O_WRONLY | O_CREAT | O_TRUNC, error);
  if (fd < 0) {
    log_warning(error);
    return;
  }
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    log_warning(runtime.path() + "/" + node + ".pid: " + std::strerror(errno));
  }
  ::close(fd);
}

// Runs the node's loop. While work keeps arriving the loop polls instead of sleeping between
// events, so a program's next verb is taken without the cost of waking the node; after a short
// quiet spell it blocks as usual.
void run_busy_then_block(asio::io_context& io) {
  using Clock = std::chrono::steady_clock;
  // On a machine with few processors the loop sleeps at once: polling would take the processor
  // from the programs the node waits for.
  const char* text = std::getenv("TAVRIN_NODE_SPIN_US");
  cpu_set_t allowed;
  const bool many = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 4;
  const int default_spin = many ? 500 : 0;
  const auto kSpin = std::chrono::microseconds(text != nullptr ? std::atoi(text) : default_spin);
  auto last_work = Clock::now();
  while (!io.stopped()) {
    if (io.poll() > 0) {
      last_work = Clock::now();
      continue;
    }
    if (Clock::now() - last_work < kSpin) continue;
    io.run_one();
    last_work = Clock::now();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  std::string node_name;
  LogLevel level = LogLevel::kInfo;
  if (const char* env = std::getenv("TAVRIN_LOG_LEVEL"); env != nullptr) parse_log_level(env, level);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
      config_path = argv[++i];
    } else if ((arg == "--node" || arg == "-n") && i + 1 < argc) {
      node_name = argv[++i];
    } else if (arg == "--log-level" && i + 1 < argc) {
      if (!parse_log_level(argv[++i], level)) {
        usage();
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }
  if (node_name.empty()) {
    if (const char* env = std::getenv("TAVRIN_NODE"); env != nullptr) node_name = env;
  }
  if (config_path.empty() || node_name.empty()) {
    usage();
    return 2;
  }
  set_log_level(level);
  set_log_node(node_name);

  NetworkConfig network;
  ConfigError config_error;
  if (!load_network_config(config_path, network, config_error)) {
    std::fprintf(stderr, "tavrind: %s\n", config_error.message.c_str());
    return 1;
  }
  const NodeConfig* node = network.find_node(node_name);
  if (node == nullptr) {
    std::fprintf(stderr, "tavrind: %s: no node named %s\n", config_path.c_str(), node_name.c_str());
    return 1;
  }

  // Nothing is made or opened in the runtime folder before it is known to be this user's.
  std::string error;
  PrivateFolder runtime;
  PrivateFolder state_folder;
  if (!open_runtime_folder(tavrin::wire::runtime_dir(), runtime, error) ||
      !open_private_folder(&runtime, node->state_dir, state_folder, error)) {
    std::fprintf(stderr, "tavrind: %s\n", error.c_str());
    return 1;
  }
  StateStore store;
  if (!store.open(state_folder, error)) {
    std::fprintf(stderr, "tavrind: %s\n", error.c_str());
    return 1;
  }
  store.set_write_failure_reporter([](const std::string& text) { log_error(text); });
  std::vector<StoredSideInfo> seed;
  for (const auto& entry : node->side_info) {
    StoredSideInfo info;
    info.sym_dest_name = entry.sym_dest_name;
    info.partner_lu = entry.partner_lu;
    info.mode = entry.mode;
    info.tp_name = entry.tp_name;
    seed.push_back(info);
  }
  store.seed_side_info(seed);
  prepare_working_directories(*node, runtime);
  check_partner_addresses(network, *node);

  asio::io_context io;
  NodeServices services(io, network, *node, store);
  services.engine().attach_manager().set_program_environment(
      {{"TAVRIN_NODE", node->name}, {"TAVRIN_RUNTIME_DIR", tavrin::wire::runtime_dir()}});

  LinkManager links(io, network, *node, services.engine());
  services.engine().set_links(&links);

  LocalServer server(io, services);
  if (!server.open(tavrin::wire::runtime_dir(), node->name, error)) {
    std::fprintf(stderr, "tavrind: %s\n", error.c_str());
    return 1;
  }

  write_pid_file(runtime, node->name);

  links.start();

  auto stop = [&] {
    log_info("stopping");
    server.close();
    links.stop();
    services.close_all_sessions();
    io.stop();
  };
  services.set_stop_request([&] { asio::post(io, stop); });

  asio::signal_set terminate(io, SIGTERM, SIGINT);
  terminate.async_wait([&](const std::error_code& e, int) {
    if (!e) stop();
  });

  asio::signal_set children(io, SIGCHLD);
  std::function<void()> reap = [&] {
    children.async_wait([&](const std::error_code& e, int) {
      if (e) return;
      int status = 0;
      rusage usage{};
      pid_t pid;
      while ((pid = ::wait4(-1, &status, WNOHANG, &usage)) > 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const std::string name = services.engine().attach_manager().program_of(pid);
        log_info("process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")") +
                 " ended with exit code " +
                 std::to_string(code) + ", peak memory " + std::to_string(usage.ru_maxrss) +
                 " KiB");
        services.engine().attach_manager().child_exited(pid);
      }
      reap();
    });
  };
  reap();

  log_info("node " + node->name + " of network " + node->network_id + " ready");
  run_busy_then_block(io);
  store.close();
  ::unlinkat(runtime.fd(), (node->name + ".pid").c_str(), 0);
  log_info("stopped");
  return 0;
}
