// The attach manager: decides what happens to each incoming conversation.
//
// For the TP name a partner allocated to, in this order: a stopped attach manager refuses
// (084B6031); a name with no definition, in the network file or among the node's built-in TPs
// (attach/builtin_tps.h), is refused (10086021); conversation security that does not hold is
// refused (080F6051): a user ID and password that are not those of a user of the node, or, for a
// definition with conversation_security = "required", no user of the node at all (a user
// vouched for as already verified, SAME, counts when the node defines it); a program already waiting in
// RECEIVE_ALLOCATE or CMACCP for that name takes it; a definition that starts its command launches
// a new process and keeps the conversation for it (a launch that fails, or a process that ends
// without taking it, is refused 084C0000); a definition that queues keeps the conversation for a
// program started by hand until its queue time runs out (then 084B6031).
//
// Its state is one for every way of starting and stopping it (the remote query entries, tavrinctl,
// the management verbs): started; stopping, after stop(kAfterWork), while programs it started are
// still running or conversations it keeps wait for their program; stopped once they are over.
// While it is not started every new incoming conversation is refused (084B6031). stop(kAtOnce)
// refuses the conversations it keeps (084C0000, queued ones 084B6031) and ends the programs it
// started (SIGTERM), so their conversations end with a resource failure; it is stopped at once.
// start() takes conversations again from any state.
//
// The manager never touches conversation ends itself: it hands them out through the callbacks it
// is given and says which to refuse. The attach/ folder knows the engine only through its
// interfaces (engine/incoming_handover.h); the node owns the manager (daemon/node.h).
#pragma once

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "attach/tp_log_files.h"
#include "attach/tp_run_records.h"
#include "engine/incoming_handover.h"
#include "config/network_config.h"

namespace tavrin::node {

class AttachManager : public IncomingHandover {
 public:
  using Refuse = std::function<void(std::uint32_t end_id, std::uint32_t sense)>;

  AttachManager(asio::io_context& io, const config::NodeConfig& node, Refuse refuse);
  ~AttachManager() override;

  enum class State { kStopped, kStarted, kStopping };
  enum class StopMode { kAfterWork, kAtOnce };

  State state() const { return state_; }
  bool started() const { return state_ == State::kStarted; }
  void start();
  // Stops taking conversations. kAfterWork: the programs it started run to their end and the
  // conversations it keeps stay until taken or timed out; kAtOnce: see above.
  void stop(StopMode mode = StopMode::kAfterWork);
  // Called with the new state each time it changes.
  void set_state_observer(std::function<void(State)> observer) { observer_ = std::move(observer); }

  // IncomingHandover, for the engine.
  void incoming(IncomingConversation conversation) override;
  void take(std::uint64_t session, const std::string& attach_id, const std::string& tp_name,
            bool wait, Taken taken) override;
  void session_ended(std::uint64_t session, const std::string& attach_id) override;

  // The node reaped a child.
  void child_exited(pid_t pid);
  // The conversation kept for the process started with attach_id, or null when none is.
  const IncomingConversation* kept_for(const std::string& attach_id) const;
  // The TP name a started process was started for (empty when it is not one of ours).
  std::string program_of(pid_t pid) const;

  // "started", "stopping" or "stopped".
  const char* state_name() const;
  struct Counts {
    std::size_t for_started = 0;  // conversations waiting for a program it started
    std::size_t queued = 0;       // conversations queued for a program started by hand
    std::size_t waiters = 0;      // programs waiting for a conversation
  };
  Counts counts() const;
  // The processes it started that still run, and the TP name each was started for.
  const std::map<pid_t, std::string>& started_processes() const { return started_names_; }

  // Where the runs of started programs are recorded; none by default. It outlives the manager.
  void set_run_records(TpRunRecords* records) { run_records_ = records; }
  // Where started programs' output goes; until it is set no program is started (each launch is
  // refused as a launch that fails). It outlives the manager.
  void set_log_files(TpLogFiles* files) { log_files_ = files; }

  // For the environment of started programs.
  void set_program_environment(std::map<std::string, std::string> environment) {
    program_environment_ = std::move(environment);
  }

 private:
  struct Kept {
    IncomingConversation conversation;
    std::unique_ptr<asio::steady_timer> timer;
    pid_t pid = -1;
  };
  struct Waiter {
    std::uint64_t session = 0;
    std::string tp_name;
    Taken taken;
  };

  void launch(IncomingConversation conversation, const config::TpDefinition& definition);
  // Checks the conversation's security against definition and the node's users, drops the
  // password and notes the verified user; false: the attach is to be refused.
  bool verify_security(IncomingConversation& conversation,
                       const config::TpDefinition& definition) const;
  void queue(IncomingConversation conversation, const config::TpDefinition& definition);
  void refuse_kept(const std::string& key, std::uint32_t sense);
  void set_state(State state);
  // While stopping: stopped once nothing it started or keeps is left.
  void check_drained();

  asio::io_context& io_;
  const config::NodeConfig& node_;
  Refuse refuse_;
  State state_ = State::kStarted;
  std::function<void(State)> observer_;
  std::map<std::string, std::string> program_environment_;
  // Conversations kept for a started process, by attach id.
  std::map<std::string, Kept> for_started_;
  // Conversations queued for a program started by hand, by TP name, oldest first.
  std::map<std::string, std::list<Kept>> queued_;
  std::list<Waiter> waiters_;
  std::map<pid_t, std::string> started_names_;
  TpRunRecords* run_records_ = nullptr;
  TpLogFiles* log_files_ = nullptr;
  std::uint64_t next_attach_ = 1;
};

}  // namespace tavrin::node
