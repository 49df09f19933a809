#include "local_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "server/client_session.h"
#include "log/node_log.h"
#include "server/node_services.h"
#include "wire/local_protocol.h"

#include <asio/post.hpp>

namespace tavrin::node {
namespace {

// Descriptors that program connections leave free: for the node's own files and sockets, its
// links, the programs it starts, and the reserve sessions (half of it).
constexpr std::size_t kReserveDescriptors = 64;
// How long accepting pauses after it failed for want of descriptors (or for another reason that
// does not go away by itself).
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Waiting connections refused in one go when no descriptor is left.
constexpr int kMostRefusedAtOnce = 256;

// The count includes the descriptor the iteration itself holds open. An error ends the loop and
// returns what was counted so far, 0 if the folder cannot be read.
std::size_t descriptors_in_use() {
  std::error_code ec;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

// Covers both limits: the process's own and the system-wide file table.
bool out_of_descriptors(const std::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system;
}

bool make_private_dir(const std::string& path, std::string& error) {
  std::error_code ec;
  // The error is ignored on purpose of the check that follows: stat decides whether a usable
  // folder exists, whoever made it.
  std::filesystem::create_directories(path, ec);
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = path + ": not a folder";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    error = path + ": owned by another user";
    return false;
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Whether a node answers on the socket already.
bool someone_listens(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field holds keeps the zeroed last byte as terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listening;
}

}  // namespace

LocalServer::LocalServer(asio::io_context& io, NodeServices& services)
    : io_(io), services_(services), acceptor_(io), retry_(io) {}

LocalServer::~LocalServer() { close(); }

bool LocalServer::open(const std::string& runtime_dir, const std::string& node, std::string& error) {
  if (!make_private_dir(runtime_dir, error)) return false;
  path_ = runtime_dir + "/" + node + ".sock";
  // The terminating null needs a byte too: where sun_path has 108 bytes, a path of 107 characters
  // is the longest that passes.
  if (path_.size() >= sizeof(sockaddr_un::sun_path)) {
    error = path_ + ": path too long for a socket";
    return false;
  }
  // Must come before the unlink, which would otherwise take the socket file away from a running
  // node. A file left by a node that is gone refuses the connect and is replaced.
  if (someone_listens(path_)) {
    error = "node " + node + " is already running (" + path_ + ")";
    // The file belongs to the other node; with path_ still set, close would delete it.
    path_.clear();
    return false;
  }
  ::unlink(path_.c_str());
  std::error_code ec;
  acceptor_.open(asio::local::stream_protocol(), ec);
  if (!ec) acceptor_.bind(asio::local::stream_protocol::endpoint(path_), ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = path_ + ": " + ec.message();
    return false;
  }
  ::chmod(path_.c_str(), 0600);
  // refuse_waiting_connections calls accept4 on this descriptor directly and ends when nothing
  // waits; on a blocking socket it would hang there.
  acceptor_.non_blocking(true, ec);
  spare_descriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Runs after the acceptor and the spare descriptor are open, so both count as in use.
  set_session_limits();
  accept();
  return true;
}

// Splits the free descriptors once, at open. With a limit of 1024 and 24 in use, 1000 are free: 64
// are set aside, programs may fill 936 sessions, and 32 of the 64 become reserve sessions. With
// only 100 free, half are set aside: 50 for programs and 25 in reserve.
void LocalServer::set_session_limits() {
  std::size_t limit = std::size_t{1} << 20;
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    limit = static_cast<std::size_t>(rl.rlim_cur);
  }
  const std::size_t in_use = descriptors_in_use();
  const std::size_t free_now = limit > in_use ? limit - in_use : 0;
  const std::size_t reserve = std::min(kReserveDescriptors, free_now / 2);
  program_sessions_ = free_now - reserve;
  reserve_sessions_ = reserve / 2;
  log_debug("local socket: up to " + std::to_string(program_sessions_) + " program connections, " +
            std::to_string(reserve_sessions_) + " more for tavrinctl and started programs");
}

// May be called repeatedly: each step either checks for or tolerates work already done, so an
// explicit close followed by the destructor is fine.
void LocalServer::close() {
  retry_.cancel();
  if (spare_descriptor_ >= 0) {
    ::close(spare_descriptor_);
    spare_descriptor_ = -1;
  }
  if (acceptor_.is_open()) {
    std::error_code ignored;
    acceptor_.close(ignored);
  }
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

void LocalServer::accept() {
  acceptor_.async_accept([this](std::error_code ec, asio::local::stream_protocol::socket socket) {
    // Closing the acceptor ends the pending accept this way. Returning before any member is
    // touched matters, as the server may be gone by now.
    if (ec == asio::error::operation_aborted) return;
    if (ec) return accept_failed(ec);
    out_of_descriptors_ = false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The result of the call is tested first because a failed lookup leaves the zeroed uid, which
    // is root's.
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        (credentials.uid != ::geteuid() && credentials.uid != 0)) {
      log_warning("refused a local connection from uid " + std::to_string(credentials.uid) +
                  " pid " + std::to_string(credentials.pid));
      std::error_code ignored;
      socket.close(ignored);
      return accept();
    }
    admit(std::move(socket));
    accept();
  });
}

void LocalServer::admit(asio::local::stream_protocol::socket socket) {
  const std::size_t sessions = services_.session_count();
  if (sessions >= program_sessions_ + reserve_sessions_) {
    log_warning("refused a local connection: " + std::to_string(sessions) +
                " are open, all the node's open-file limit leaves room for");
    std::error_code ignored;
    socket.close(ignored);
    return;
  }
  if (loops_.size() <= 1) return start_session(std::move(socket), 0);
  place(std::make_shared<asio::local::stream_protocol::socket>(std::move(socket)));
}

void LocalServer::set_loops(std::vector<LoopParts> loops, KeptLoop kept_loop) {
  loops_ = std::move(loops);
  kept_loop_ = std::move(kept_loop);
  if (const char* share = std::getenv("TAVRIN_FIRST_LOOP_PROGRAMS"); share && *share != '\0') {
    char* end = nullptr;
    const unsigned long value = std::strtoul(share, &end, 10);
    if (*end == '\0') first_loop_programs_ = value;
  }
}

// The hello is looked at where it lies in the socket, once the socket is first readable.
void LocalServer::place(std::shared_ptr<asio::local::stream_protocol::socket> socket) {
  socket->async_wait(asio::socket_base::wait_read, [this, socket](std::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    std::size_t loop = 0;
    if (services_.session_count(io_) >= first_loop_programs_) {
      loop = next_loop_;
      next_loop_ = (next_loop_ + 1) % loops_.size();
    }
    std::uint8_t head[512];
    const ssize_t n = ::recv(socket->native_handle(), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    wire::Hello hello;
    if (n > static_cast<ssize_t>(wire::kFrameHeaderSize)) {
      const std::uint32_t length = wire::frame_payload_length(head);
      if (length <= static_cast<std::size_t>(n) - wire::kFrameHeaderSize &&
          wire::decode({head + wire::kFrameHeaderSize, length}, hello)) {
        if (hello.program == "tavrinctl") {
          loop = 0;
        } else if (!hello.attach_id.empty() && kept_loop_) {
          if (const auto kept = kept_loop_(hello.attach_id)) loop = *kept;
        }
      }
    }
    start_session(std::move(*socket), loop);
  });
}

void LocalServer::start_session(asio::local::stream_protocol::socket socket, std::size_t loop) {
  const std::size_t sessions = services_.session_count();
  const auto admission = sessions >= program_sessions_ ? ClientSession::Admission::kReserve
                                                       : ClientSession::Admission::kAny;
  const std::uint64_t id = next_session_++;
  if (loop == 0) {
    auto session = std::make_shared<ClientSession>(std::move(socket), id, services_,
                                                   services_.first_loop(), admission);
    services_.add_session(session, io_);
    return session->start();
  }
  // The socket moves to the other loop's reactor: the descriptor is let go here and taken there.
  std::error_code ec;
  const int fd = socket.release(ec);
  if (ec) return;
  const LoopParts parts = loops_[loop];
  asio::post(*parts.io, [this, fd, id, parts, admission] {
    asio::local::stream_protocol::socket moved(*parts.io);
    std::error_code ignored;
    moved.assign(asio::local::stream_protocol(), fd, ignored);
    auto session =
        std::make_shared<ClientSession>(std::move(moved), id, services_, parts, admission);
    services_.add_session(session, *parts.io);
    session->start();
  });
}

void LocalServer::accept_failed(const std::error_code& ec) {
  // Only that one peer gave up, so the next accept needs no pause.
  if (ec == asio::error::connection_aborted) return accept();
  if (out_of_descriptors(ec)) {
    if (!out_of_descriptors_) {
      log_warning("local socket: no descriptor left (" + ec.message() +
                  "); waiting connections are closed until one is");
    }
    out_of_descriptors_ = true;
    refuse_waiting_connections();
  } else {
    log_warning("local socket: accepting failed: " + ec.message());
  }
  // The waiting connections would make an immediate retry fail again at once, so the loop restarts
  // from the timer. A cancelled timer brings an error and does not restart it.
  retry_.expires_after(kAcceptPause);
  retry_.async_wait([this](const std::error_code& e) {
    if (!e) accept();
  });
}

void LocalServer::refuse_waiting_connections() {
  // Without a spare there is no slot to accept into, and the pause alone has to do.
  if (spare_descriptor_ < 0) return;
  ::close(spare_descriptor_);
  // Each connection is closed before the next is taken, so the single freed slot serves them all.
  // The bound keeps a steady stream of callers from holding the thread.
  for (int i = 0; i < kMostRefusedAtOnce; ++i) {
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    ::close(fd);
  }
  // If this fails the member is -1, and later calls return early.
  spare_descriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace tavrin::node
