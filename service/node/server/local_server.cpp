#include "local_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "server/client_session.h"
#include "log/node_log.h"
#include "server/node_services.h"

namespace tavrin::node {
namespace {

bool make_private_dir(const std::string& path, std::string& error) {
  std::error_code ec;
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
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listening;
}

}  // namespace

LocalServer::LocalServer(asio::io_context& io, NodeServices& services)
    : io_(io), services_(services), acceptor_(io) {}

LocalServer::~LocalServer() { close(); }

bool LocalServer::open(const std::string& runtime_dir, const std::string& node, std::string& error) {
  if (!make_private_dir(runtime_dir, error)) return false;
  path_ = runtime_dir + "/" + node + ".sock";
  if (path_.size() >= sizeof(sockaddr_un::sun_path)) {
    error = path_ + ": path too long for a socket";
    return false;
  }
  if (someone_listens(path_)) {
    error = "node " + node + " is already running (" + path_ + ")";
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
  accept();
  return true;
}

void LocalServer::close() {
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
    if (ec) {
      if (ec != asio::error::operation_aborted) accept();
      return;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        (credentials.uid != ::geteuid() && credentials.uid != 0)) {
      log_warning("refused a local connection from uid " + std::to_string(credentials.uid) +
                  " pid " + std::to_string(credentials.pid));
      std::error_code ignored;
      socket.close(ignored);
      return accept();
    }
    auto session = std::make_shared<ClientSession>(std::move(socket), next_session_++, services_);
    services_.add_session(session);
    session->start();
    accept();
  });
}

}  // namespace tavrin::node
