/*
 * Keeps the sessions, transaction programs and conversation ends of one event loop, and carries
 * conversations between programs and between loops. An allocation is resolved to a node, then goes
 * to the remote allocator or becomes two connected ends made here, one of which is offered to the
 * attach manager until a program takes it. Ownership is recorded twice, in end_owner_ and in the
 * program's conversations list, and the two must change together. The maps have no lock: work for
 * another engine is posted to its loop, and other loops read the published counts instead.
 */
#include "node_engine.h"

#include <algorithm>
#include <ctime>

#include <asio/post.hpp>
#include <random>
#include <sstream>

#include "engine/loop_bridge.h"
#include "engine/partner_route.h"
#include "log/node_log.h"
#include "tavrin/return_codes.h"

namespace tavrin::node {
namespace {

// Bytes 0 to 3 hold the low 32 bits of the counter, lowest byte first, and bytes 4 to 7 a random
// tag: counter 258 gives 2, 1, 0, 0 and then the tag. Each engine counts from 1, so the tag is
// what tells apart ids made on different loops. The generator is per thread because it has no
// locking of its own.
TpId make_tp_id(std::uint64_t counter) {
  thread_local std::mt19937 random{std::random_device{}()};
  TpId id{};
  for (int i = 0; i < 4; ++i) id[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  const std::uint32_t tag = random();
  for (int i = 0; i < 4; ++i) id[4 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  return id;
}

}  // namespace

NodeEngine::NodeEngine(asio::io_context& io, const config::NetworkConfig& network,
                       const config::NodeConfig& node, IncomingHandover& attach,
                       RemoteAllocator* remote)
    : io_(io), network_(network), node_(node), attach_(attach), remote_(remote) {}

void NodeEngine::set_loops(EngineLoops loops) {
  loops_ = std::move(loops);
  // Ids start at index + 1 and step by count, so engines do not make the same one: of three loops,
  // index 1 makes 2, 5, 8, and (5 - 1) % 3 leads back to 1.
  next_end_ = static_cast<std::uint32_t>(loops_.index + 1);
}

// The two stores are separate and relaxed, so a reader on another loop may see a new program count
// beside an old end count.
void NodeEngine::publish_counts() {
  published_tps_.store(tps_.size(), std::memory_order_relaxed);
  published_ends_.store(ends_.size(), std::memory_order_relaxed);
}

// The id leaves the map, its program's list and end_owner_ before the end goes, so later lookups
// here no longer find it.
std::unique_ptr<ConversationEnd> NodeEngine::hand_over(std::uint32_t id, asio::io_context& to) {
  auto it = ends_.find(id);
  if (it == ends_.end()) return nullptr;
  std::unique_ptr<ConversationEnd> end = std::move(it->second);
  ends_.erase(it);
  if (auto owner = end_owner_.find(id); owner != end_owner_.end()) {
    auto tp = tps_.find(owner->second);
    if (tp != tps_.end()) std::erase(tp->second.conversations, id);
    end_owner_.erase(owner);
  }
  publish_counts();
  // The peer stays on this loop, so the two ends must stop calling each other directly: each is
  // connected to its own side of the bridge, which also receives the end's backlog and held items.
  // An end without a peer moves with no bridge.
  if (Peer* peer = end->peer()) {
    LoopBridge& bridge =
        LoopBridge::make(io_, peer, to, end.get(), end->backlog(), end->held_items());
    peer->connect(&bridge.first());
    end->connect(&bridge.second());
  }
  return end;
}

void NodeEngine::add_stand_in(const TransactionProgram& tp) {
  if (tps_.count(tp.id) != 0) return;
  TransactionProgram stand_in = tp;
  stand_in.conversations.clear();
  stand_in.stand_in = true;
  tps_.emplace(stand_in.id, std::move(stand_in));
}

// The end keeps the id it was given on the loop that made it. That id cannot clash with one made
// here, since the remainders differ: with three loops, the first makes 1, 4, 7 and index 1 makes
// 2, 5, 8.
void NodeEngine::adopt_end(const TpId& tp_id, std::unique_ptr<ConversationEnd> end) {
  auto tp = tps_.find(tp_id);
  if (tp == tps_.end()) {
    end->abandon();  // the program ended meanwhile
    return;
  }
  const std::uint32_t id = end->id();
  end_owner_[id] = tp_id;
  tp->second.conversations.push_back(id);
  ends_.emplace(id, std::move(end));
  publish_counts();
}

// Every end is disconnected before the first is destroyed, so none still points at a peer that
// clear() has freed.
NodeEngine::~NodeEngine() {
  // Every end is released; peers on this node are released with them.
  for (auto& [id, end] : ends_) end->connect(nullptr);
  ends_.clear();
}

void NodeEngine::session_opened(std::uint64_t session, SessionInfo info) {
  sessions_[session] = std::move(info);
}

// The pointer leads into the map and holds until the session closes.
const SessionInfo* NodeEngine::session(std::uint64_t session) const {
  auto it = sessions_.find(session);
  return it == sessions_.end() ? nullptr : &it->second;
}

void NodeEngine::session_closed(std::uint64_t session) {
  std::string attach_id;
  if (auto it = sessions_.find(session); it != sessions_.end()) {
    attach_id = it->second.attach_id;
    sessions_.erase(it);
  }
  attach_.session_ended(session, attach_id);
  // The ids are collected first because end_tp erases from tps_, which would invalidate the
  // iterator of this walk.
  std::vector<TpId> ending;
  for (const auto& [id, tp] : tps_) {
    if (tp.session == session) ending.push_back(id);
  }
  for (const auto& id : ending) end_tp(id);
}

// The LU is checked before an id is used up or anything is stored, so an unknown alias leaves no
// trace. The returned pointer stays valid while other programs come and go, until this one is
// erased, because map entries do not move.
TransactionProgram* NodeEngine::start_tp(std::uint64_t session, const std::string& lu_alias,
                                         const std::string& tp_name, bool cpic) {
  const config::LocalLu* lu =
      lu_alias.empty() ? node_.default_lu() : node_.find_lu_by_alias(lu_alias);
  if (lu == nullptr) return nullptr;
  TransactionProgram tp;
  tp.id = make_tp_id(next_tp_++);
  tp.session = session;
  tp.tp_name = tp_name;
  tp.lu_alias = lu->alias;
  tp.lu_name = lu->name;
  tp.cpic = cpic;
  auto [it, inserted] = tps_.emplace(tp.id, std::move(tp));
  publish_counts();
  return &it->second;
}

// A program of another session gives the same nullptr as an unknown id, so a process cannot reach
// or detect programs that are not its own.
TransactionProgram* NodeEngine::find_tp(std::uint64_t session, const TpId& id) {
  auto it = tps_.find(id);
  if (it == tps_.end() || it->second.session != session) return nullptr;
  return &it->second;
}

// Empty names select the default LU and leave the program unnamed. The result is nullptr when the
// node has no default LU, so callers must check it.
TransactionProgram* NodeEngine::cpic_tp(std::uint64_t session) {
  for (auto& [id, tp] : tps_) {
    if (tp.session == session && tp.cpic) return &tp;
  }
  return start_tp(session, "", "", true);
}

void NodeEngine::end_tp(const TpId& id) {
  auto it = tps_.find(id);
  if (it == tps_.end()) return;
  if (loops_.index != 0) {
    // A program that allocated over a link stood in on the first loop.
    NodeEngine& first = loops_.engine(0);
    asio::post(first.io_, [&first, id] { first.end_tp(id); });
  }
  for (std::uint32_t conversation : it->second.conversations) {
    auto end = ends_.find(conversation);
    if (end == ends_.end()) continue;
    end->second->abandon();
    release_now(conversation);
  }
  tps_.erase(it);
  publish_counts();
}

// Ownership is checked before the end is looked up, so an incoming end that no program has taken
// yet is not found either.
ConversationEnd* NodeEngine::find_end(const TransactionProgram& tp, std::uint32_t conversation) {
  auto owner = end_owner_.find(conversation);
  if (owner == end_owner_.end() || owner->second != tp.id) return nullptr;
  auto it = ends_.find(conversation);
  return it == ends_.end() ? nullptr : it->second.get();
}

ConversationEnd* NodeEngine::new_end(ConversationType type, SyncLevel sync, Interface api,
                                     EndState state) {
  const std::uint32_t id = next_end_;
  next_end_ += static_cast<std::uint32_t>(loops_.count);
  // Catches 32-bit overflow and keeps the remainder that names this engine. With three loops and
  // index 1, the id after 4294967294 would wrap to 1, which belongs to loop 0, so numbering
  // restarts at 2.
  if (next_end_ <= id) next_end_ = static_cast<std::uint32_t>(loops_.index + 1);
  auto end = std::make_unique<ConversationEnd>(id, api, type, sync, state);
  ConversationEnd::Label label;
  label.started = static_cast<std::int64_t>(std::time(nullptr));
  end->set_label(std::move(label));
  ConversationEnd* raw = end.get();
  ends_.emplace(id, std::move(end));
  publish_counts();
  return raw;
}

void NodeEngine::allocate(TransactionProgram& tp, const AllocateRequest& asked,
                          AllocateDone done) {
  AllocateRequest request = asked;
  // The caller's request is copied so that the user can be filled in here. A process run by "op"
  // that took a conversation verified as "clerk" allocates as "clerk"; without such a conversation
  // it allocates as "op", and with no session the user stays empty.
  if (request.security.kind == SecurityKind::kSame) {
    const SessionInfo* info = session(tp.session);
    request.security.user_id = info == nullptr               ? std::string()
                               : !info->attached_user.empty() ? info->attached_user
                                                              : info->os_user;
  }
  // The partner is checked before the mode, so a request with both wrong reports the unknown
  // partner. No end exists yet, so these failures have nothing to undo.
  const auto route = resolve_partner(network_, node_, request.partner);
  if (!route) return done(Result::parameter_check(rc::kUnknownPartner), 0);
  if (request.mode.empty() || node_.find_mode(request.mode) == nullptr) {
    return done(Result::parameter_check(rc::kBadModeName), 0);
  }
  if (route->node != node_.name) {
    if (remote_ == nullptr) return done({Outcome::kAllocFailureNoRetry, 0}, 0);
    log_debug("allocate " + node_.fq_name_of(tp.lu_name) + " -> " + route->fq_name +
              " over a link, tp " + request.tp_name);
    return remote_->allocate(tp.id, request, *route, std::move(done));
  }

  // Both ends are made by this engine, even if a program on another loop later takes the remote
  // one. Until then the remote end has no entry in end_owner_.
  ConversationEnd* local = create_local_end(tp, request.type, request.sync);
  ConversationEnd* remote = create_incoming_end(request.type, request.sync);
  local->connect(remote);
  remote->connect(local);
  // The new label replaces the one from new_end, so the start time has to be passed along.
  local->set_label({route->fq_name, request.mode, {}, local->label().started});
  remote->set_label({node_.fq_name_of(tp.lu_name), request.mode, {}, remote->label().started});

  IncomingConversation incoming;
  incoming.end_id = remote->id();
  incoming.tp_name = request.tp_name;
  incoming.partner_fq_name = node_.fq_name_of(tp.lu_name);
  incoming.mode = request.mode;
  incoming.type = request.type;
  incoming.sync = request.sync;
  incoming.local_lu_name = route->fq_name.lu_name();
  // The node's own programs: their user is the one their socket's credentials name.
  incoming.security = std::move(request.security);
  log_debug("allocate " + incoming.partner_fq_name + " -> " + route->fq_name + " tp " +
            request.tp_name);
  const std::uint32_t id = local->id();
  if (loops_.index != 0) {
    // The attach manager is on the first loop: until it has said whether it took the
    // conversation, a send waits, so that a refusal reaches the first verb that sends.
    local->set_attach_pending();
    offered_[remote->id()] = id;
  }
  // The result is okay even if the attach manager refuses at once, since the refusal travels
  // through the conversation itself. The pending mark and the offered_ entry must be in place
  // before this call, because the answer looks them up.
  offer_incoming(std::move(incoming));
  done(Result::okay(), id);
}

TransactionProgram* NodeEngine::tp_by_id(const TpId& id) {
  auto it = tps_.find(id);
  return it == tps_.end() ? nullptr : &it->second;
}

// Records the owner on both sides, which release_now and hand_over later undo.
ConversationEnd* NodeEngine::create_local_end(TransactionProgram& tp, ConversationType type,
                                              SyncLevel sync) {
  ConversationEnd* end =
      new_end(type, sync, tp.cpic ? Interface::kCpic : Interface::kAppc, EndState::kSend);
  end_owner_[end->id()] = tp.id;
  tp.conversations.push_back(end->id());
  return end;
}

// The interface is provisional: accept_incoming sets the real one when a program takes the end.
ConversationEnd* NodeEngine::create_incoming_end(ConversationType type, SyncLevel sync) {
  return new_end(type, sync, Interface::kAppc, EndState::kUnattached);
}

EndState NodeEngine::end_state(std::uint32_t conversation) const {
  auto it = ends_.find(conversation);
  return it == ends_.end() ? EndState::kReset : it->second->state();
}

void NodeEngine::offer_incoming(IncomingConversation conversation) {
  attach_.incoming(std::move(conversation));
}

// Erasing the entry makes a second answer for the same end harmless. The allocating end may have
// gone in the meantime, and then the answer is dropped.
void NodeEngine::attach_answered(std::uint32_t end_id) {
  auto offered = offered_.find(end_id);
  if (offered == offered_.end()) return;
  const std::uint32_t allocating = offered->second;
  offered_.erase(offered);
  auto it = ends_.find(allocating);
  if (it != ends_.end()) it->second->accept_items({Item::of(ItemKind::kAttachAccepted)});
}

void NodeEngine::refuse_incoming(std::uint32_t end_id, std::uint32_t sense) {
  auto it = ends_.find(end_id);
  if (it == ends_.end()) return;
  it->second->refuse_attach(sense);
  release_if_over(end_id);
}

void NodeEngine::take_incoming(std::uint64_t session, const std::string& tp_name, bool wait,
                               bool cpic, std::function<void(std::optional<Accepted>)> done) {
  const SessionInfo* info = this->session(session);
  const std::string attach_id = info != nullptr ? info->attach_id : std::string();
  attach_.take(session, attach_id, tp_name, wait,
               [this, session, cpic, done = std::move(done)](
                   std::optional<IncomingConversation> incoming) mutable {
                 if (!incoming) return done(std::nullopt);
                 const std::uint32_t id = incoming->end_id;
                 // Recovers the engine that made the end: with three loops, id 6 gives (6 - 1) % 3
                 // = 2. An end that was already moved here is found by the second test below and
                 // needs no hand-over.
                 const std::size_t owner = (id - 1) % loops_.count;
                 if (owner == loops_.index || ends_.count(id) != 0) {
                   return accept_incoming(session, cpic, std::move(*incoming), std::move(done));
                 }
                 // Made by another loop's engine: it hands the end over, and the program takes
                 // it here once it has come.
                 NodeEngine& from = loops_.engine(owner);
                 // Two hops keep each map on its own loop: hand_over runs where the end lives, and
                 // the insertion runs back here. If the end was released before the first hop ran,
                 // the taker gets nothing.
                 asio::post(from.io_, [this, &from, id, session, cpic,
                                       incoming = std::move(*incoming),
                                       done = std::move(done)]() mutable {
                   auto end = std::make_shared<std::unique_ptr<ConversationEnd>>(
                       from.hand_over(id, io_));
                   asio::post(io_, [this, end, session, cpic, incoming = std::move(incoming),
                                    done = std::move(done)]() mutable {
                     if (*end == nullptr) return done(std::nullopt);
                     ends_.emplace((*end)->id(), std::move(*end));
                     publish_counts();
                     accept_incoming(session, cpic, std::move(incoming), std::move(done));
                   });
                 });
               });
}

// The session is checked again because it may have closed while the take was waiting, and the
// check comes before a program is started for it. A local LU name that is not found falls back to
// the default LU; for CPI-C the LU plays no part when the implicit program already exists.
void NodeEngine::accept_incoming(std::uint64_t session, bool cpic, IncomingConversation incoming,
                                 std::function<void(std::optional<Accepted>)> done) {
  auto it = ends_.find(incoming.end_id);
  const config::LocalLu* lu = node_.find_lu_by_name(incoming.local_lu_name);
  if (it == ends_.end() || this->session(session) == nullptr) return done(std::nullopt);
  TransactionProgram* tp =
      cpic ? cpic_tp(session)
           : start_tp(session, lu != nullptr ? lu->alias : "", incoming.tp_name, false);
  if (tp == nullptr) return done(std::nullopt);
  ConversationEnd* end = it->second.get();
  end->set_interface(cpic ? Interface::kCpic : Interface::kAppc);
  end_owner_[end->id()] = tp->id;
  tp->conversations.push_back(end->id());
  // An empty verified user leaves the earlier one in place, so the session keeps the last user
  // that was verified.
  if (!incoming.verified_user.empty()) sessions_[session].attached_user = incoming.verified_user;
  end->start(EndState::kReceive);
  done(Accepted{tp, end, std::move(incoming)});
}

// The release is posted because the running verb may still hold a pointer to the end. The state is
// looked up again by id, so two posts for one end, or an end already gone, do no harm.
void NodeEngine::release_if_over(std::uint32_t conversation) {
  auto it = ends_.find(conversation);
  if (it == ends_.end() || it->second->state() != EndState::kReset) return;
  asio::post(io_, [this, conversation] {
    auto again = ends_.find(conversation);
    if (again != ends_.end() && again->second->state() == EndState::kReset) {
      release_now(conversation);
    }
  });
}

// Walks end_owner_, so incoming ends not yet taken are left alone. Ids are gathered first and
// looked up again one by one; an end whose fail_resource returns false is neither counted nor
// queued for release.
std::size_t NodeEngine::fail_conversations(Interface api) {
  std::vector<std::uint32_t> owned;
  for (const auto& [conversation, owner] : end_owner_) {
    auto end = ends_.find(conversation);
    if (end != ends_.end() && end->second->api() == api) owned.push_back(conversation);
  }
  std::size_t failed = 0;
  for (std::uint32_t conversation : owned) {
    // An end whose partner on this node failed first was told the failure by it already.
    auto end = ends_.find(conversation);
    if (end == ends_.end() || !end->second->fail_resource()) continue;
    ++failed;
    release_if_over(conversation);
  }
  return failed;
}

void NodeEngine::release_now(std::uint32_t conversation) {
  const bool erased = ends_.erase(conversation) != 0;
  publish_counts();
  // The observer is posted rather than called, so it runs after this release has finished. It
  // tests for emptiness again because a new conversation may have begun before its turn.
  if (erased && ends_.empty() && idle_observer_) {
    asio::post(io_, [this] {
      if (ends_.empty() && idle_observer_) idle_observer_();
    });
  }
  auto owner = end_owner_.find(conversation);
  // An incoming end that was refused before any program took it has no owner, so only the map
  // entry had to go.
  if (owner == end_owner_.end()) return;
  auto tp = tps_.find(owner->second);
  if (tp != tps_.end()) std::erase(tp->second.conversations, conversation);
  end_owner_.erase(owner);
}

NodeEngine::Counts NodeEngine::counts(const std::string& not_a_program) const {
  Counts counts;
  for (const auto& [id, info] : sessions_) {
    if (info.program != not_a_program) ++counts.processes;
  }
  counts.programs = static_cast<std::size_t>(
      std::count_if(tps_.begin(), tps_.end(), [](const auto& tp) { return !tp.second.stand_in; }));
  counts.ends = ends_.size();
  return counts;
}

// Untaken incoming ends are skipped here although counts includes them, so the list can be shorter
// than that number. The views point into the maps and are valid only until the end or program is
// released. A missing session shows as pid 0.
std::vector<NodeEngine::ConversationView> NodeEngine::conversations() const {
  std::vector<ConversationView> all;
  for (const auto& [id, end] : ends_) {
    const auto owner = end_owner_.find(id);
    if (owner == end_owner_.end()) continue;
    const auto tp = tps_.find(owner->second);
    if (tp == tps_.end()) continue;
    const auto session = sessions_.find(tp->second.session);
    all.push_back({end.get(), &tp->second, session == sessions_.end() ? 0 : session->second.pid});
  }
  return all;
}

}  // namespace tavrin::node
