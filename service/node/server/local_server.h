// The node's local socket: <runtime dir>/<node>.sock in a folder of mode 0700. Accepts only
// processes of the node's own user (or root), checked with the peer's credentials; every other
// connection is logged with its uid and closed.
#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <string>

namespace tavrin::node {

class NodeServices;

class LocalServer {
 public:
  LocalServer(asio::io_context& io, NodeServices& services);
  ~LocalServer();

  // Creates the folder and the socket. False with a reason when another node already listens
  // there or the path cannot be used.
  bool open(const std::string& runtime_dir, const std::string& node, std::string& error);
  void close();

 private:
  void accept();

  asio::io_context& io_;
  NodeServices& services_;
  asio::local::stream_protocol::acceptor acceptor_;
  std::string path_;
  std::uint64_t next_session_ = 1;
};

}  // namespace tavrin::node
