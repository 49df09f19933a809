// The handlers of the local protocol (verbs, calls, remote queries, operator commands) and the
// sessions they serve, over the node's parts. Owns the handlers and the injected faults (which
// answer a verb or call before it reaches the engine); the engine, attach manager and state store
// are the node's (daemon/node.h) and outlive this. One per tavrind process.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "attach/attach_manager.h"
#include "engine/node_engine.h"
#include "server/call_handler.h"
#include "server/component_services.h"
#include "server/control_handler.h"
#include "server/fault_injector.h"
#include "server/management_verbs.h"
#include "server/service_handler.h"
#include "server/tracer.h"
#include "server/verb_handler.h"
#include "store/state_store.h"

namespace tavrin::node {

class ClientSession;
class X25Adapter;

// What a program's session uses of the event loop it runs on: that loop's engine, verb and call
// handlers and the scratch its sessions read into. The node's first loop has the NodeServices'
// own; a node of several loops gives each other loop its own (daemon/event_loops.h). Control
// requests, and the node-wide verbs and service calls of a session on another loop, are
// performed on the first.
struct LoopParts {
  asio::io_context* io = nullptr;
  NodeEngine* engine = nullptr;
  VerbHandler* verbs = nullptr;
  CallHandler* calls = nullptr;
  std::span<std::uint8_t> scratch;
  bool first = true;
};

class NodeServices {
 public:
  // links: the node's links as component services; null for a node without them (tests).
  NodeServices(asio::io_context& io, NodeEngine& engine, AttachManager& attach, StateStore& store,
               LinkManager* links = nullptr);
  ~NodeServices();

  asio::io_context& io() { return io_; }
  NodeEngine& engine() { return engine_; }
  AttachManager& attach_manager() { return attach_; }
  ComponentServices& components() { return components_; }
  StateStore& store() { return store_; }
  FaultInjector& faults() { return faults_; }
  Tracer& tracer() { return tracer_; }
  VerbHandler& verbs() { return verbs_; }
  ManagementVerbs& management() { return management_; }
  // The programs and conversation ends of the node's other event loops, for `tavrinctl status`
  // (none unless set).
  struct LoopCounts {
    std::size_t programs = 0;
    std::size_t ends = 0;
  };
  void set_other_loops(std::function<LoopCounts()> counts) { other_loops_ = std::move(counts); }
  LoopCounts other_loops() const { return other_loops_ ? other_loops_() : LoopCounts{}; }
  // The conversations of every program of the loop's engine, as `tavrinctl conversations` shows
  // them; on that engine's loop.
  static std::vector<wire::ConversationInfo> conversation_infos(const NodeEngine& engine);
  // Asks the node's other loops for theirs, and calls back on the first loop with them all (none
  // unless set: then at once).
  using ConversationsOf = std::function<void(std::vector<wire::ConversationInfo>)>;
  void set_other_loops_conversations(std::function<void(ConversationsOf)> gather) {
    other_conversations_ = std::move(gather);
  }
  void other_loops_conversations(ConversationsOf done) {
    if (!other_conversations_) return done({});
    other_conversations_(std::move(done));
  }
  // A fault was injected: what the programs' entries would answer themselves must meet it now,
  // on every loop (observer: the other loops').
  void faults_changed();
  void set_faults_observer(std::function<void()> observer) {
    faults_observer_ = std::move(observer);
  }
  // The node's links, for the management verbs and operator commands; null in a node part run
  // without links.
  LinkManager* links() { return links_; }
  // The node's X.25 adapter, for the physical-link verbs, the event wait and `tavrinctl x25`;
  // null until set (a node part run without one).
  X25Adapter* x25() { return x25_; }
  void set_x25(X25Adapter* x25);
  CallHandler& calls() { return calls_; }
  ServiceHandler& service_queries() { return service_queries_; }
  ControlHandler& control() { return control_; }

  // The first loop's parts.
  LoopParts first_loop();

  // Sessions of every loop: added and removed on their own loop, closed each on its own loop.
  void add_session(const std::shared_ptr<ClientSession>& session, asio::io_context& loop);
  void remove_session(std::uint64_t id);
  void close_all_sessions();
  std::size_t session_count() const;
  // Of them, those on the given loop.
  std::size_t session_count(const asio::io_context& loop) const;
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
  NodeEngine& engine_;
  AttachManager& attach_;
  StateStore& store_;
  LinkManager* links_ = nullptr;
  X25Adapter* x25_ = nullptr;
  ManagementVerbs management_;
  ComponentServices components_;
  FaultInjector faults_;
  Tracer tracer_;
  VerbHandler verbs_;
  ServiceHandler service_queries_;
  CallHandler calls_;
  ControlHandler control_;
  mutable std::mutex sessions_lock_;
  std::map<std::uint64_t, std::pair<std::weak_ptr<ClientSession>, asio::io_context*>> sessions_;
  std::map<const asio::io_context*, std::size_t> sessions_on_;
  static constexpr std::size_t kReadScratchSize = 256 * 1024;
  std::unique_ptr<std::uint8_t[]> read_scratch_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReadScratchSize);
  std::function<void()> stop_;
  std::function<LoopCounts()> other_loops_;
  std::function<void()> faults_observer_;
  std::function<void(ConversationsOf)> other_conversations_;
};

}  // namespace tavrin::node
