/*
 * Matches incoming conversations with the programs that serve them through three holding places:
 * for_started_ for conversations of launched processes, queued_ for those awaiting a program
 * started by hand, and waiters_ for programs that asked first. incoming() vets a conversation,
 * then hands it over, launches its program or queues it. take() later removes a kept conversation,
 * while a timer, an exited child or an ended session refuses one that was not taken. These
 * removals lead to check_drained(), which turns a stopping manager into a stopped one.
 */
#include "attach_manager.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>

#include <openssl/crypto.h>

#include "attach/builtin_tps.h"
#include "config/user_password.h"
#include "attach/tp_launcher.h"
#include "log/node_log.h"
#include "tavrin/return_codes.h"

namespace tavrin::node {
namespace {

// std::hex stays in force for both numbers, so counter 26 gives "1a-" followed by random hex
// digits. The counter part keeps ids distinct within one manager, whatever the random part is.
std::string new_attach_id(std::uint64_t counter) {
  static std::mt19937_64 random{std::random_device{}()};
  std::ostringstream out;
  out << std::hex << counter << '-' << random();
  return out.str();
}

}  // namespace

// node is held by reference and must outlive the manager. The initial state is set directly, so no
// observer hears of it.
AttachManager::AttachManager(asio::io_context& io, const config::NodeConfig& node, Refuse refuse)
    : io_(io),
      node_(node),
      refuse_(std::move(refuse)),
      state_(node.attach_manager_started ? State::kStarted : State::kStopped) {}

AttachManager::~AttachManager() = default;

void AttachManager::set_state(State state) {
  // Repeated requests stop here, so the observer hears only of real changes; state_ is assigned
  // before the call, so an observer that asks the manager sees the new state.
  if (state_ == state) return;
  state_ = state;
  log_info(std::string("attach manager ") +
           (state == State::kStarted ? "started" : state == State::kStopping ? "stopping" : "stopped"));
  if (observer_) observer_(state);
}

void AttachManager::start() { set_state(State::kStarted); }

// With nothing kept or running, a kAfterWork stop passes through kStopping to kStopped within this
// one call, and the observer is told of both.
void AttachManager::stop(StopMode mode) {
  if (state_ == State::kStopped) return;
  if (mode == StopMode::kAtOnce) {
    while (!for_started_.empty()) refuse_kept(for_started_.begin()->first, rc::kSenseTpNotAvailableNoRetry);
    // The lists move to a local first, so the loop does not walk queued_ while refuse_ runs.
    // Destroying them afterwards cancels their timers.
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& [name, list] : queued) {
      for (auto& kept : list) refuse_(kept.conversation.end_id, rc::kSenseTpNotAvailableRetry);
    }
    for (const auto& [pid, name] : started_names_) {
      log_info("ending " + name + " (process " + std::to_string(pid) + "): the attach manager stops at once");
      ::kill(pid, SIGTERM);
    }
    started_names_.clear();
    return set_state(State::kStopped);
  }
  set_state(State::kStopping);
  check_drained();
}

void AttachManager::check_drained() {
  if (state_ != State::kStopping) return;
  std::size_t queued = 0;
  // Lists are summed because take() and the queue timer leave an empty list under its TP name, so
  // queued_ itself may be non-empty with no conversation in it.
  for (const auto& [name, list] : queued_) queued += list.size();
  if (started_names_.empty() && for_started_.empty() && queued == 0) set_state(State::kStopped);
}

void AttachManager::incoming(IncomingConversation conversation) {
  if (state_ != State::kStarted) {
    log_info("attach for " + conversation.tp_name + " refused: the attach manager is " +
             (state_ == State::kStopping ? "stopping" : "stopped"));
    refuse_(conversation.end_id, rc::kSenseTpNotAvailableRetry);
    return;
  }
  const config::TpDefinition* definition = node_.find_tp(conversation.tp_name);
  if (definition == nullptr) definition = builtin_tp(conversation.tp_name);
  if (definition == nullptr) {
    log_info("attach for " + conversation.tp_name + " refused: no such transaction program");
    refuse_(conversation.end_id, rc::kSenseTpNameNotRecognized);
    return;
  }
  // Security comes before the search for a waiter, so a program already waiting gets no
  // conversation that failed the check.
  if (!verify_security(conversation, *definition)) {
    log_info("attach for " + conversation.tp_name + " refused: conversation security not valid" +
             (conversation.security.user_id.empty()
                  ? std::string(" (no user)")
                  : " (user " + conversation.security.user_id + ")"));
    refuse_(conversation.end_id, rc::kSenseSecurityNotValid);
    return;
  }
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (it->tp_name == conversation.tp_name) {
      // The callback is moved out and its entry erased before it runs: the waiter is served once,
      // and changes the callback makes to waiters_ cannot upset this code. Waiters are appended,
      // so the first match has waited longest.
      Taken taken = std::move(it->taken);
      waiters_.erase(it);
      taken(std::move(conversation));
      return;
    }
  }
  if (definition->start == config::TpStart::kAttach) {
    launch(std::move(conversation), *definition);
  } else {
    queue(std::move(conversation), *definition);
  }
}

bool AttachManager::verify_security(IncomingConversation& conversation,
                                    const config::TpDefinition& definition) const {
  ConversationSecurity& security = conversation.security;
  bool valid = true;
  switch (security.kind) {
    case SecurityKind::kNone: break;
    case SecurityKind::kSame:
      // Vouched for by this node or by a link's partner, which proved the link's secret.
      conversation.verified_user = security.user_id;
      break;
    case SecurityKind::kProgram:
      valid = config::user_password_accepted(node_, security.user_id, security.password);
      if (valid) conversation.verified_user = security.user_id;
      break;
  }
  // The password is wiped before either outcome returns, so a conversation that is launched for or
  // queued no longer carries it. OPENSSL_cleanse overwrites the bytes, which clear() alone need
  // not do.
  OPENSSL_cleanse(security.password.data(), security.password.size());
  security.password.clear();
  if (!valid) return false;
  // Without this requirement a kSame user unknown to the node passes; with it, the same user is
  // refused by the find_user test below.
  if (!definition.security_required) return true;
  // A program that requires conversation security takes only users this node defines.
  return !conversation.verified_user.empty() &&
         node_.find_user(conversation.verified_user) != nullptr;
}

void AttachManager::launch(IncomingConversation conversation,
                           const config::TpDefinition& definition) {
  const std::string attach_id = new_attach_id(next_attach_++);
  auto env = program_environment_;
  env["TAVRIN_ATTACH_ID"] = attach_id;
  env["TAVRIN_TP_NAME"] = definition.name;
  // This text is reported when log_files_ is null: log then keeps its default fd of -1 and takes
  // the failure path below.
  std::string error = "no folder for its log";
  TpLogFiles::Opened log;
  if (log_files_ != nullptr) log = log_files_->open_for_run(definition.name, error);
  if (log.fd < 0) {
    log_warning("cannot start " + definition.name + ": " + error);
    refuse_(conversation.end_id, rc::kSenseTpNotAvailableNoRetry);
    return;
  }
  // Older records are shifted before this run is recorded, so the new run is not counted among
  // those whose output moved. This happens even if the launch then fails, since the log has
  // already been rotated.
  if (log.rotated && run_records_ != nullptr) run_records_->log_rotated(definition.name);
  // A definition with no working folder runs in the node's state folder.
  config::TpDefinition run = definition;
  if (run.directory.empty()) run.directory = node_.state_dir;
  const pid_t pid = launch_tp(run, env, log.fd, error);
  ::close(log.fd);
  if (pid < 0) {
    log_warning("cannot start " + definition.name + ": " + error);
    refuse_(conversation.end_id, rc::kSenseTpNotAvailableNoRetry);
    return;
  }
  log_info("started " + definition.name + " as process " + std::to_string(pid));
  if (run_records_ != nullptr) {
    run_records_->started(definition.name, pid, conversation.partner_fq_name.text(), log.offset);
  }
  started_names_[pid] = definition.name;
  Kept kept{std::move(conversation),
            std::make_unique<asio::steady_timer>(io_, node_.timings.tp_start), pid};
  // The handler holds the id, not an iterator, because the entry may be gone when it runs. Taking
  // the conversation destroys the timer and gives ec an abort error; if the expiry was already on
  // its way, refuse_kept() finds no such id and does nothing.
  kept.timer->async_wait([this, attach_id](const std::error_code& ec) {
    if (!ec) refuse_kept(attach_id, rc::kSenseTpNotAvailableNoRetry);
  });
  for_started_.emplace(attach_id, std::move(kept));
}

void AttachManager::queue(IncomingConversation conversation,
                          const config::TpDefinition& definition) {
  auto& list = queued_[definition.name];
  const std::string tp_name = definition.name;
  const std::uint32_t end_id = conversation.end_id;
  Kept kept{std::move(conversation),
            std::make_unique<asio::steady_timer>(
                io_, std::chrono::seconds(definition.queue_timeout_seconds)),
            -1};
  kept.timer->async_wait([this, tp_name, end_id](const std::error_code& ec) {
    if (ec) return;
    // The list is looked up afresh by name, since an at-once stop discards the lists that existed
    // when the timer was set. The end id then finds the entry wherever it has moved in the queue.
    auto& waiting = queued_[tp_name];
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->conversation.end_id == end_id) {
        waiting.erase(it);
        log_info("queued attach for " + tp_name + " timed out");
        refuse_(end_id, rc::kSenseTpNotAvailableRetry);
        check_drained();
        return;
      }
    }
  });
  list.push_back(std::move(kept));
}

void AttachManager::refuse_kept(const std::string& key, std::uint32_t sense) {
  auto it = for_started_.find(key);
  if (it == for_started_.end()) return;
  // end_id is copied out before the erase, which destroys the conversation and may destroy the
  // string key refers to; key must not be used after it.
  const std::uint32_t end_id = it->second.conversation.end_id;
  for_started_.erase(it);
  refuse_(end_id, sense);
  check_drained();
}

const IncomingConversation* AttachManager::kept_for(const std::string& attach_id) const {
  auto it = for_started_.find(attach_id);
  return it == for_started_.end() ? nullptr : &it->second.conversation;
}

// Tries the conversation kept for attach_id, then the oldest one queued for tp_name, then waits if
// asked. The state is not tested, so programs can still collect kept conversations while the
// manager is stopping.
void AttachManager::take(std::uint64_t session, const std::string& attach_id,
                         const std::string& tp_name, bool wait, Taken taken) {
  if (!attach_id.empty()) {
    auto it = for_started_.find(attach_id);
    if (it != for_started_.end()) {
      IncomingConversation conversation = std::move(it->second.conversation);
      for_started_.erase(it);
      taken(std::move(conversation));
      // The drain check follows the handover, so a stopping manager reports kStopped only after
      // the last conversation has reached its program.
      check_drained();
      return;
    }
  }
  if (!tp_name.empty()) {
    auto queue_it = queued_.find(tp_name);
    if (queue_it != queued_.end() && !queue_it->second.empty()) {
      IncomingConversation conversation = std::move(queue_it->second.front().conversation);
      queue_it->second.pop_front();
      taken(std::move(conversation));
      check_drained();
      return;
    }
  }
  // Waiting needs a TP name to match on, so a call without one is answered with nullopt at once
  // even when wait is true.
  if (!wait || tp_name.empty()) {
    taken(std::nullopt);
    return;
  }
  waiters_.push_back(Waiter{session, tp_name, std::move(taken)});
}

void AttachManager::session_ended(std::uint64_t session, const std::string& attach_id) {
  // The session's waiters are dropped without calling taken. A conversation it had already taken
  // is no longer in for_started_, so the refusal below touches only an untaken one.
  waiters_.remove_if([session](const Waiter& w) { return w.session == session; });
  if (!attach_id.empty()) refuse_kept(attach_id, rc::kSenseTpNotAvailableNoRetry);
}

std::string AttachManager::program_of(pid_t pid) const {
  auto it = started_names_.find(pid);
  return it == started_names_.end() ? std::string() : it->second;
}

void AttachManager::child_exited(pid_t pid) {
  // The name goes first, so the check_drained() reached through refuse_kept() no longer counts
  // this process as running.
  started_names_.erase(pid);
  for (auto it = for_started_.begin(); it != for_started_.end(); ++it) {
    if (it->second.pid == pid) {
      log_info("process " + std::to_string(pid) + " ended without taking its conversation");
      refuse_kept(it->first, rc::kSenseTpNotAvailableNoRetry);
      return;
    }
  }
  check_drained();
}

const char* AttachManager::state_name() const {
  return state_ == State::kStarted ? "started" : state_ == State::kStopping ? "stopping" : "stopped";
}

AttachManager::Counts AttachManager::counts() const {
  Counts counts;
  counts.for_started = for_started_.size();
  for (const auto& [name, list] : queued_) counts.queued += list.size();
  counts.waiters = waiters_.size();
  return counts;
}

}  // namespace tavrin::node
