// The node's conversation engine: the transaction programs of every connected process, the
// conversation ends they own, allocation between LUs, and the hand-over of incoming conversations
// through the attach manager.
//
// Handlers of the local protocol (verbs, calls) look programs and conversations up here, check
// that they belong to the asking process, and drive the ends. Ends that reach the reset state are
// released here, after the verb that ended them has answered.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "attach/attach_manager.h"
#include "config/network_config.h"
#include "engine/conversation_end.h"
#include "engine/fault_injector.h"
#include "engine/outcome.h"
#include "engine/transaction_program.h"
#include "store/state_store.h"

namespace tavrin::node {

class LinkManager;

struct AllocateRequest {
  std::string partner;   // an alias, or a fully qualified name (with a period)
  std::string mode;
  std::string tp_name;
  ConversationType type = ConversationType::kMapped;
  SyncLevel sync = SyncLevel::kNone;
};

struct Accepted {
  TransactionProgram* tp = nullptr;
  ConversationEnd* end = nullptr;
  IncomingConversation conversation;
};

struct SessionInfo {
  std::uint32_t pid = 0;
  std::string program;
  std::string attach_id;
};

class NodeEngine {
 public:
  NodeEngine(asio::io_context& io, const NetworkConfig& network, const NodeConfig& node,
             StateStore& store);
  ~NodeEngine();

  const NodeConfig& node() const { return node_; }
  const NetworkConfig& network() const { return network_; }
  StateStore& store() { return store_; }
  AttachManager& attach_manager() { return attach_; }
  FaultInjector& faults() { return faults_; }
  asio::io_context& io() { return io_; }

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
  // A partner on this node answers at once; one on another node once a session is there.
  using AllocateDone = std::function<void(Result, std::uint32_t)>;
  void allocate(TransactionProgram& tp, const AllocateRequest& request, AllocateDone done);

  // For the links: the program of an id whatever its process, a new end it owns, a new
  // unattached end for an incoming conversation, and the offer of one to the attach manager.
  TransactionProgram* tp_by_id(const TpId& id);
  ConversationEnd* create_local_end(TransactionProgram& tp, ConversationType type, SyncLevel sync);
  ConversationEnd* create_incoming_end(ConversationType type, SyncLevel sync);
  void offer_incoming(IncomingConversation conversation);
  // The state of an end, or reset when it is gone.
  EndState end_state(std::uint32_t conversation) const;
  void set_links(LinkManager* links) { links_ = links; }
  LinkManager* links() const { return links_; }

  // A program takes an incoming conversation (RECEIVE_ALLOCATE, CMACCP). For APPC a new program
  // is started for it; for CPI-C it joins the process's implicit program.
  void take_incoming(std::uint64_t session, const std::string& tp_name, bool wait, bool cpic,
                     std::function<void(std::optional<Accepted>)> done);

  // Releases an end that has reached the reset state (deferred until the current verb is over).
  void release_if_over(std::uint32_t conversation);

  std::string describe() const;

 private:
  ConversationEnd* new_end(ConversationType type, SyncLevel sync, Interface api, EndState state);
  void refuse_incoming(std::uint32_t end_id, std::uint32_t sense);
  void release_now(std::uint32_t conversation);

  asio::io_context& io_;
  const NetworkConfig& network_;
  const NodeConfig& node_;
  StateStore& store_;
  AttachManager attach_;
  FaultInjector faults_;
  std::map<std::uint64_t, SessionInfo> sessions_;
  std::map<TpId, TransactionProgram> tps_;
  std::map<std::uint32_t, std::unique_ptr<ConversationEnd>> ends_;
  std::map<std::uint32_t, TpId> end_owner_;
  LinkManager* links_ = nullptr;
  std::uint32_t next_end_ = 1;
  std::uint64_t next_tp_ = 1;
};

}  // namespace tavrin::node
