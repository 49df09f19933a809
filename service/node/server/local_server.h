// The node's local socket: <runtime dir>/<node>.sock in a folder of mode 0700. Accepts only
// processes of the node's own user (or root), checked with the peer's credentials; every other
// connection is logged with its uid and closed.
//
// Programs may hold only so many connections that a reserve of descriptors stays below the
// process's open-file limit: beyond that share a connection is served only for tavrinctl and for
// the transaction programs the attach manager starts, and when the reserve is spent too it is
// closed at once. When accepting fails for want of descriptors all the same, the waiting
// connections are taken with a spare descriptor held for the purpose and closed, and accepting
// resumes after a pause, so the node never spins on a socket it cannot serve.
//
// On a node of several event loops the server accepts on the first and places each connection on
// one loop by its hello, read without taking it (the session reads it again): tavrinctl on the
// first, a program the attach manager started on the loop that holds the conversation kept for it,
// any other (and one started for a conversation from a link, whose end the first loop holds) on
// the first while it serves fewer than kFirstLoopPrograms (TAVRIN_FIRST_LOOP_PROGRAMS in the
// environment, for tests and trials), else in turn: a node with little to do runs its
// conversations without crossing loops, a busy one spreads them. A connection whose hello has not
// fully come when it is first readable is placed as any other.
#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/node_services.h"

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

  // The loops sessions are placed on (the first is NodeServices::first_loop()), and the loop of
  // the conversation kept for an attach id (none: in turn). Before open().
  using KeptLoop = std::function<std::optional<std::size_t>(const std::string& attach_id)>;
  void set_loops(std::vector<LoopParts> loops, KeptLoop kept_loop);

 private:
  void place(std::shared_ptr<asio::local::stream_protocol::socket> socket);
  void start_session(asio::local::stream_protocol::socket socket, std::size_t loop);
  void accept();
  void admit(asio::local::stream_protocol::socket socket);
  void accept_failed(const std::error_code& ec);
  void refuse_waiting_connections();
  void set_session_limits();

  asio::io_context& io_;
  NodeServices& services_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer retry_;
  std::string path_;
  std::uint64_t next_session_ = 1;
  int spare_descriptor_ = -1;
  std::size_t program_sessions_ = 0;  // sessions that programs may fill
  std::size_t reserve_sessions_ = 0;  // more, for tavrinctl and attach-started programs
  bool out_of_descriptors_ = false;   // logged once until an accept succeeds again
  std::vector<LoopParts> loops_;
  KeptLoop kept_loop_;
  std::size_t next_loop_ = 0;
  static constexpr std::size_t kFirstLoopPrograms = 8;
  std::size_t first_loop_programs_ = kFirstLoopPrograms;
};

}  // namespace tavrin::node
