// The node's conversation engine: the transaction programs of every connected process, the
// conversation ends they own, allocation between LUs, and the hand-over of incoming conversations
// through the attach manager.
//
// Handlers of the local protocol (verbs, calls) look programs and conversations up here, check
// that they belong to the asking process, and drive the ends. Ends that reach the reset state are
// released here, after the verb that ended them has answered.
//
// The engine is not the node: it keeps no state store, injects no faults, and knows no links. A
// partner on another node is reached through the RemoteAllocator it is given (the links);
// incoming conversations go to the IncomingHandover it is given (the attach manager), which
// refuses them through refuse_incoming. Both outlive the engine (the node owns all three).
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "engine/allocate_request.h"
#include "engine/conversation_end.h"
#include "engine/incoming_handover.h"
#include "engine/outcome.h"
#include "engine/remote_allocator.h"
#include "engine/transaction_program.h"

namespace tavrin::node {

struct Accepted {
  TransactionProgram* tp = nullptr;
  ConversationEnd* end = nullptr;
  IncomingConversation conversation;
};

struct SessionInfo {
  std::uint32_t pid = 0;
  std::string program;
  std::string attach_id;
  std::string os_user;        // the name of the user the process runs as (its socket says)
  // The user an incoming conversation this process took was verified with: its allocations with
  // conversation security SAME carry this one rather than os_user.
  std::string attached_user;
};

class NodeEngine;

// Where an engine stands among the engines of a node that runs several event loops: each loop
// has one, owning the programs and conversations of its processes outright. An end's id says
// which engine made it ((id - 1) % count). engine(i) is the engine of loop i, only ever posted
// to from another loop.
struct EngineLoops {
  std::size_t index = 0;
  std::size_t count = 1;
  std::function<NodeEngine&(std::size_t)> engine;
};

class NodeEngine {
 public:
  // remote: null when the node has no links (a partner on another node is then an allocation
  // failure). Neither attach nor remote is used before the first verb.
  NodeEngine(asio::io_context& io, const config::NetworkConfig& network,
             const config::NodeConfig& node, IncomingHandover& attach, RemoteAllocator* remote);
  ~NodeEngine();

  const config::NodeConfig& node() const { return node_; }
  asio::io_context& loop() { return io_; }
  // Before the first verb; without it the engine is the node's only one.
  void set_loops(EngineLoops loops);
  const config::NetworkConfig& network() const { return network_; }

  void session_opened(std::uint64_t session, SessionInfo info);
  void session_closed(std::uint64_t session);
  const SessionInfo* session(std::uint64_t session) const;

  // Transaction programs. lu_alias empty: the node's default LU. Nothing when the LU is unknown.
  TransactionProgram* start_tp(std::uint64_t session, const std::string& lu_alias,
                               const std::string& tp_name, bool cpic);
  TransactionProgram* find_tp(std::uint64_t session, const TpId& id);
  // The implicit program of a process's CPI-C calls, started on first use.
  TransactionProgram* cpic_tp(std::uint64_t session);
  void end_tp(const TpId& id);

  // A conversation end of this program, or nullptr.
  ConversationEnd* find_end(const TransactionProgram& tp, std::uint32_t conversation);

  // Starts a conversation from tp's LU; done gets the result and, on success, the new end's id.
  // A partner on this node answers at once; one on another node once a session is there. An
  // allocation with conversation security SAME carries the user of tp's process (SessionInfo).
  using AllocateDone = RemoteAllocator::Done;
  void allocate(TransactionProgram& tp, const AllocateRequest& request, AllocateDone done);

  // For the links: the program of an id whatever its process, a new end it owns, a new
  // unattached end for an incoming conversation, and the offer of one to the attach manager.
  TransactionProgram* tp_by_id(const TpId& id);
  ConversationEnd* create_local_end(TransactionProgram& tp, ConversationType type, SyncLevel sync);
  ConversationEnd* create_incoming_end(ConversationType type, SyncLevel sync);
  void offer_incoming(IncomingConversation conversation);
  // The state of an end, or reset when it is gone.
  EndState end_state(std::uint32_t conversation) const;
  // On the first loop, for the links: a program of another loop allocates over a link; it stands
  // in here (as tp_by_id) until it ends there.
  void add_stand_in(const TransactionProgram& tp);
  // On a program's own loop: the end the links made for it on the first loop has come.
  void adopt_end(const TpId& tp, std::unique_ptr<ConversationEnd> end);
  // On this engine's loop: gives up the end id (its program here lets go of it) for the loop
  // to, which the end is posted to; the side it talked to here then talks to it through a
  // LoopBridge. Null when the end is not here.
  std::unique_ptr<ConversationEnd> hand_over(std::uint32_t id, asio::io_context& to);
  // On a loop whose attach manager is another loop's: the attach manager was offered the incoming
  // end end_id and did not refuse it at once (a refusal, posted before this, came first), so
  // the allocating end's sends go on.
  void attach_answered(std::uint32_t end_id);
  // For the attach manager: the incoming conversation of this end is refused with sense.
  void refuse_incoming(std::uint32_t end_id, std::uint32_t sense);

  // A program takes an incoming conversation (RECEIVE_ALLOCATE, CMACCP). For APPC a new program
  // is started for it; for CPI-C it joins the process's implicit program.
  void take_incoming(std::uint64_t session, const std::string& tp_name, bool wait, bool cpic,
                     std::function<void(std::optional<Accepted>)> done);

  // How many conversation ends the node holds (of every program, local and across links).
  std::size_t conversation_count() const { return ends_.size(); }
  // The programs and ends this engine holds, readable from any loop (as of its last change).
  std::size_t published_programs() const { return published_tps_.load(std::memory_order_relaxed); }
  std::size_t published_ends() const { return published_ends_.load(std::memory_order_relaxed); }
  // Called (from the loop, after the release) each time the node's last conversation end is
  // released, for a part that waits for the node's conversations to end.
  void set_idle_observer(std::function<void()> observer) { idle_observer_ = std::move(observer); }

  // The APPC verbs (api kAppc) or the CPI-C calls (kCpic) stopped at once: every active
  // conversation of a program of that interface ends with a resource failure (a retry may work),
  // for the program and for its partner, here or across a link. Returns how many ended.
  std::size_t fail_conversations(Interface api);

  // Releases an end that has reached the reset state (deferred until the current verb is over).
  void release_if_over(std::uint32_t conversation);

  // Processes, programs and ends, for `tavrinctl status`. A process whose program is named
  // not_a_program (the operator's tool asking) is not counted.
  struct Counts {
    std::size_t processes = 0;
    std::size_t programs = 0;
    std::size_t ends = 0;
  };
  Counts counts(const std::string& not_a_program) const;

  // Each conversation end a program owns, for `tavrinctl conversations`.
  struct ConversationView {
    const ConversationEnd* end = nullptr;
    const TransactionProgram* tp = nullptr;
    std::uint32_t pid = 0;
  };
  std::vector<ConversationView> conversations() const;

 private:
  void publish_counts();
  void accept_incoming(std::uint64_t session, bool cpic, IncomingConversation incoming,
                       std::function<void(std::optional<Accepted>)> done);
  ConversationEnd* new_end(ConversationType type, SyncLevel sync, Interface api, EndState state);
  void release_now(std::uint32_t conversation);

  asio::io_context& io_;
  const config::NetworkConfig& network_;
  const config::NodeConfig& node_;
  IncomingHandover& attach_;
  RemoteAllocator* remote_;
  std::map<std::uint64_t, SessionInfo> sessions_;
  std::map<TpId, TransactionProgram> tps_;
  std::map<std::uint32_t, std::unique_ptr<ConversationEnd>> ends_;
  std::map<std::uint32_t, TpId> end_owner_;
  EngineLoops loops_;
  // Incoming ends offered to another loop's attach manager, and the allocating end of each.
  std::map<std::uint32_t, std::uint32_t> offered_;
  std::uint32_t next_end_ = 1;
  std::atomic<std::size_t> published_tps_{0};
  std::atomic<std::size_t> published_ends_{0};
  std::uint64_t next_tp_ = 1;
  std::function<void()> idle_observer_;
};

}  // namespace tavrin::node
