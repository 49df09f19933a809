// What a node runs: its configuration, state store, engine and the handlers of the local
// protocol, tied together for the sessions of the local socket. One per tavrind process.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "config/network_config.h"
#include "engine/node_engine.h"
#include "server/call_handler.h"
#include "server/control_handler.h"
#include "server/verb_handler.h"
#include "store/state_store.h"

namespace tavrin::node {

class ClientSession;

class NodeServices {
 public:
  NodeServices(asio::io_context& io, const NetworkConfig& network, const NodeConfig& node,
               StateStore& store);

  asio::io_context& io() { return io_; }
  NodeEngine& engine() { return engine_; }
  VerbHandler& verbs() { return verbs_; }
  CallHandler& calls() { return calls_; }
  ControlHandler& control() { return control_; }

  void add_session(const std::shared_ptr<ClientSession>& session);
  void remove_session(std::uint64_t id);
  void close_all_sessions();
  std::size_t session_count() const { return sessions_.size(); }
  // Where the sessions read a program's request when they have nothing buffered. One for the
  // node: the sessions run on one thread, and each takes what it read before the next reads.
  std::span<std::uint8_t> read_scratch() { return {read_scratch_.get(), kReadScratchSize}; }

  // Called by `tavrinctl down`: the node stops after answering.
  void set_stop_request(std::function<void()> stop) { stop_ = std::move(stop); }
  void request_stop() {
    if (stop_) stop_();
  }

 private:
  asio::io_context& io_;
  NodeEngine engine_;
  VerbHandler verbs_;
  ServiceHandler service_queries_;
  CallHandler calls_;
  ControlHandler control_;
  std::map<std::uint64_t, std::weak_ptr<ClientSession>> sessions_;
  static constexpr std::size_t kReadScratchSize = 256 * 1024;
  std::unique_ptr<std::uint8_t[]> read_scratch_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReadScratchSize);
  std::function<void()> stop_;
};

}  // namespace tavrin::node
