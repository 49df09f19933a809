#include "node.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "display/display_source.h"
#include "daemon/tp_checks.h"
#include "daemon/working_folders.h"
#include "log/node_log.h"
#include "log/startup_report.h"
#include "wire/local_endpoint.h"

namespace tavrin::node {
namespace {

// The side information of the network file, for the store to add where it has none.
std::vector<StoredSideInfo> configured_side_info(const config::NodeConfig& node) {
  std::vector<StoredSideInfo> seed;
  for (const auto& entry : node.side_info) {
    StoredSideInfo info;
    info.sym_dest_name = entry.sym_dest_name;
    info.partner_lu = entry.partner_lu;
    info.mode = entry.mode;
    info.tp_name = entry.tp_name;
    seed.push_back(info);
  }
  return seed;
}

// The address of each partner this node connects to must resolve; one that does not is a startup
// problem (the link keeps retrying, in case the name comes to resolve later).
void check_partner_addresses(const config::NetworkConfig& network, const config::NodeConfig& node) {
  for (const auto& link : network.links) {
    const bool first = link.first.node == node.name;
    if (link.hpr_ip || (!first && link.second.node != node.name)) continue;
    const config::LinkEnd& partner = first ? link.second : link.first;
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

// The node's log is logs/NODE.log in the runtime folder when tavrinctl (or a kernel start) opened
// it as standard error; only then is it rotated here.
void rotate_node_log(const PrivateFolder& runtime, const config::NodeConfig& node) {
  struct stat info{};
  if (::fstat(STDERR_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return;
  PrivateFolder logs;
  std::string error;
  if (!open_private_folder(&runtime, runtime.path() + "/logs", logs, error)) return;
  set_log_rotation(std::move(logs), node.name + ".log", node.retention.node_log_size,
                   node.retention.node_log_files);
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

}  // namespace

// The engine is given the links, and the attach manager a way back to the engine, before either
// of those is built: neither is used until start().
Node::Node(const config::NetworkConfig& network, const config::NodeConfig& node)
    : network_(network),
      node_(node),
      tp_runs_(store_),
      tp_logs_(state_folder_, TpLogBounds{node.retention.tp_log_size, node.retention.tp_log_files}),
      attach_(io_, node,
              [this](std::uint32_t end_id, std::uint32_t sense) {
                // Refused on the loop whose engine made the end.
                const std::size_t owner = (end_id - 1) % (workers_.size() + 1);
                if (owner == 0) return engine_.refuse_incoming(end_id, sense);
                NodeEngine* engine = &workers_[owner - 1]->engine();
                asio::post(workers_[owner - 1]->io(),
                           [engine, end_id, sense] { engine->refuse_incoming(end_id, sense); });
              }),
      engine_(io_, network, node, attach_, &links_),
      links_(io_, network, node, engine_),
      x25_(io_, network, node, links_),
      services_(io_, engine_, attach_, store_, &links_),
      server_(io_, services_),
      terminate_(io_, SIGTERM, SIGINT),
      children_(io_, SIGCHLD),
      hangup_(io_, SIGHUP),
      service_manager_(io_) {
  attach_.set_run_records(&tp_runs_);
  attach_.set_log_files(&tp_logs_);
  links_.set_link_observer([this](const std::string& link, bool up) {
    if (up) return x25_.link_up(link);
    x25_.link_down(link);
  });
  services_.set_x25(&x25_);
  const std::size_t loops = node_loops(node);
  for (std::size_t i = 1; i < loops; ++i) {
    workers_.push_back(std::make_unique<WorkerLoop>(i, network, node, services_));
  }
  if (loops > 1) {
    auto engine_at = [this](std::size_t i) -> NodeEngine& {
      return i == 0 ? engine_ : workers_[i - 1]->engine();
    };
    engine_.set_loops({0, loops, engine_at});
    std::vector<LoopParts> parts{services_.first_loop()};
    for (std::size_t i = 1; i < loops; ++i) {
      NodeEngine& engine = workers_[i - 1]->engine();
      engine.set_loops({i, loops, engine_at});
      // The last end of another loop released: the first loop looks whether the node may stop.
      engine.set_idle_observer([this] {
        asio::post(io_, [this] {
          if (services_.components().kernel_stopping()) stop_after_conversations();
        });
      });
      parts.push_back(workers_[i - 1]->parts());
    }
    server_.set_loops(std::move(parts), [this, loops](const std::string& attach_id)
                                            -> std::optional<std::size_t> {
      // A partner started for a conversation of this node goes to its allocator's loop; one
      // for a conversation from a link is placed as any other program.
      const IncomingConversation* kept = attach_.kept_for(attach_id);
      if (kept == nullptr || kept->from_link) return std::nullopt;
      return (kept->end_id - 1) % loops;
    });
    services_.set_other_loops([this] {
      NodeServices::LoopCounts counts;
      for (const auto& worker : workers_) {
        counts.programs += worker->engine().published_programs();
        counts.ends += worker->engine().published_ends();
      }
      return counts;
    });
    services_.set_faults_observer([this] {
      for (const auto& worker : workers_) {
        VerbHandler* verbs = &worker->verbs();
        CallHandler* calls = &worker->calls();
        asio::post(worker->io(), [verbs, calls] {
          verbs->records_ahead().faults_changed();
          calls->records_ahead().faults_changed();
        });
      }
    });
    services_.set_other_loops_conversations([this](NodeServices::ConversationsOf done) {
      // Each other loop lists its own on its loop; the first answers once all have.
      struct Gathered {
        std::vector<wire::ConversationInfo> infos;
        std::size_t waiting = 0;
        NodeServices::ConversationsOf done;
      };
      auto gathered = std::make_shared<Gathered>();
      gathered->waiting = workers_.size();
      gathered->done = std::move(done);
      for (const auto& worker : workers_) {
        NodeEngine* engine = &worker->engine();
        asio::post(worker->io(), [this, engine, gathered] {
          auto infos = NodeServices::conversation_infos(*engine);
          asio::post(io_, [gathered, infos = std::move(infos)]() mutable {
            for (auto& info : infos) gathered->infos.push_back(std::move(info));
            if (--gathered->waiting == 0) gathered->done(std::move(gathered->infos));
          });
        });
      }
    });
    // A service stopped at once ends the conversations of its interface on every loop.
    services_.components().set_end_conversations([this](bool cpic) {
      const Interface api = cpic ? Interface::kCpic : Interface::kAppc;
      engine_.fail_conversations(api);
      for (const auto& worker : workers_) {
        NodeEngine* engine = &worker->engine();
        asio::post(worker->io(), [engine, api] { engine->fail_conversations(api); });
      }
    });
    log_info("the node runs on " + std::to_string(loops) + " event loops");
  }
  services_.verbs().set_display_source([this] {
    display::LiveState live;
    live.sessions = links_.session_snapshots();
    live.link_active = [this](const std::string& link) { return links_.link_active(link); };
    live.x25_links = x25_.records();
    return display::gather_display_state(network_, node_, live);
  });
}

Node::~Node() {
  for (auto& worker : workers_) worker->stop_and_join();
}

std::size_t Node::conversation_count() const {
  std::size_t count = engine_.conversation_count();
  for (const auto& worker : workers_) count += worker->engine().published_ends();
  return count;
}

bool Node::start(std::string& error) {
  // Nothing is made or opened in the runtime folder before it is known to be this user's.
  if (!open_runtime_folder(wire::runtime_dir(), runtime_, error) ||
      !open_private_folder(&runtime_, node_.state_dir, state_folder_, error)) {
    return false;
  }
  rotate_node_log(runtime_, node_);
  store_.set_busy_timeout(node_.timings.store_busy);
  if (!store_.open(state_folder_, error)) return false;
  store_.set_write_failure_reporter([](const std::string& text) { log_error(text); });
  store_.set_bounds(StoreBounds{node_.retention.tp_runs, node_.retention.message_log});
  store_.seed_side_info(configured_side_info(node_));
  store_.end_unfinished_tp_runs();
  check_tp_definitions(node_);
  prepare_working_folders(node_, runtime_);
  check_partner_addresses(network_, node_);
  attach_.set_program_environment(
      {{"TAVRIN_NODE", node_.name}, {"TAVRIN_RUNTIME_DIR", wire::runtime_dir()}});

  if (!server_.open(wire::runtime_dir(), node_.name, error)) return false;
  write_pid_file(runtime_, node_.name);
  links_.start();

  services_.set_stop_request([this] { asio::post(io_, [this] { stop(); }); });
  services_.components().set_stop_node([this](bool at_once) {
    if (at_once) return static_cast<void>(asio::post(io_, [this] { stop(); }));
    asio::post(io_, [this] { stop_after_conversations(); });
  });
  // A node stopping after its conversations stops once the last has ended and its attach
  // manager's programs are over.
  engine_.set_idle_observer([this] {
    if (services_.components().kernel_stopping()) stop_after_conversations();
  });
  attach_.set_state_observer([this](AttachManager::State state) {
    if (state == AttachManager::State::kStopping || !services_.components().kernel_stopping()) return;
    asio::post(io_, [this] { stop_after_conversations(); });
  });
  write_restart_file();
  terminate_.async_wait([this](const std::error_code& e, int) {
    if (!e) stop();
  });
  reap_children();
  on_hangup();
  return true;
}

void Node::run() {
  const std::string ready = "node " + node_.name + " of network " + node_.network_id + " ready";
  log_info(ready);
  // Its local socket and link listeners are open and its secrets read: what comes to them is
  // served from the loop's first turn on.
  asio::post(io_, [this, ready] { service_manager_.ready(ready); });
  for (auto& worker : workers_) worker->start();
  // The loop sleeps in the kernel until a socket, timer or signal has work for it, and then
  // handles everything that is ready before it sleeps again.
  io_.run();
  for (auto& worker : workers_) worker->stop_and_join();
  store_.close();
  ::unlinkat(runtime_.fd(), (node_.name + ".pid").c_str(), 0);
  log_info("stopped");
}

// Run again when the engine releases its last conversation end and when the attach manager
// leaves the stopping state (the observers set in start()).
void Node::stop_after_conversations() {
  if (!services_.components().kernel_stopping()) {
    services_.components().set_kernel_stopping();
    service_manager_.stopping();
    attach_.stop(AttachManager::StopMode::kAfterWork);
    links_.stop_links("", false);
  }
  if (conversation_count() == 0 && attach_.state() != AttachManager::State::kStopping) {
    stop();
  }
}

void Node::write_restart_file() {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const std::string config = std::filesystem::absolute(network_.file, ec).string();
  if (self.empty() || config.empty()) return;
  std::string error;
  const int fd = open_private_file(runtime_, node_.name + kRestartSuffix,
                                   O_WRONLY | O_CREAT | O_TRUNC, error);
  if (fd < 0) {
    log_warning(error);
    return;
  }
  const std::string text = self + "\n" + config + "\n" + node_.name + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    log_warning(runtime_.path() + "/" + node_.name + kRestartSuffix + ": " + std::strerror(errno));
  }
  ::close(fd);
}

void Node::stop() {
  if (stopped_) return;
  stopped_ = true;
  log_info("stopping");
  service_manager_.stopping();
  server_.close();
  links_.stop();
  services_.close_all_sessions();
  io_.stop();
}

void Node::reap_children() {
  children_.async_wait([this](const std::error_code& e, int) {
    if (e) return;
    int status = 0;
    rusage usage{};
    pid_t pid;
    while ((pid = ::wait4(-1, &status, WNOHANG, &usage)) > 0) {
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      const std::string name = attach_.program_of(pid);
      log_info("process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")") +
               " ended with exit code " + std::to_string(code) + ", peak memory " +
               std::to_string(usage.ru_maxrss) + " KiB");
      tp_runs_.ended(pid, code);
      attach_.child_exited(pid);
    }
    reap_children();
  });
}

void Node::on_hangup() {
  hangup_.async_wait([this](const std::error_code& e, int) {
    if (e) return;
    if (::isatty(STDERR_FILENO)) {
      log_info("hangup of the terminal");
      return stop();
    }
    std::string error;
    switch (reopen_log(error)) {
      case LogReopen::kReopened:
        log_info("SIGHUP: log reopened");
        break;
      case LogReopen::kNotOwnFile:
        log_info("SIGHUP: the log is standard error as the node was given it; nothing to reopen");
        break;
      case LogReopen::kFailed:
        log_error("SIGHUP: cannot reopen the log: " + error + "; writing on to the old file");
        break;
    }
    on_hangup();
  });
}

}  // namespace tavrin::node
