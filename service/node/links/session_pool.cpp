/*
 * Pairs outgoing allocations with sessions on a link, and keeps each link's session list in step
 * with the partner's binds, replies and unbinds. An allocation that cannot start at once is queued
 * on its link; link_up, on_bind_reply and session_free run the queue again through serve_waiting
 * and try_allocate. A new session takes two passes: one sends the bind, and a later one, after the
 * reply, starts the conversation. The link owns its sessions while Waiting::binding only points at
 * one, so code that removes sessions must also clear such pointers. An empty done marks an
 * allocation as finished.
 */
#include "session_pool.h"

#include <cstdio>
#include <random>
#include <sstream>

namespace tavrin::node {
namespace {

wire::SessionId new_session_id() {
  static std::mt19937_64 random{std::random_device{}()};
  wire::SessionId id{};
  const std::uint64_t value = random();
  // Lowest byte first: a value of 0x1122334455667788 gives id[0] = 0x88 and id[7] = 0x11.
  for (int i = 0; i < 8; ++i) id[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return id;
}

}  // namespace

// io, node, engine and transport are kept as references and must outlive the pool.
SessionPool::SessionPool(asio::io_context& io, const config::NodeConfig& node, NodeEngine& engine,
                         Transport& transport, Start start)
    : io_(io), node_(node), engine_(engine), transport_(transport), start_(std::move(start)) {}

std::uint32_t SessionPool::limit(const FqLuName& local_lu, const FqLuName& partner_lu,
                                 const std::string& mode) const {
  // A limit set by CNOS wins even when it is 0: with 8 configured and 0 stored here, the result is
  // 0. A mode found in neither place also gives 0, which callers treat as a refusal.
  auto pair = limits_.find({local_lu, partner_lu});
  if (pair != limits_.end()) {
    auto set = pair->second.find(mode);
    if (set != pair->second.end()) return set->second;
  }
  const config::Mode* m = node_.find_mode(mode);
  return m == nullptr ? 0 : m->session_limit;
}

FqLuName SessionPool::local_lu_of(const TpId& id) const {
  TransactionProgram* tp = engine_.tp_by_id(id);
  return tp == nullptr ? FqLuName() : node_.fq_name_of(tp->lu_name);
}

// Counts free and busy sessions, those either node bound, and those whose bind is still
// unanswered, so binds under way already use up the limit.
std::size_t SessionPool::count(const Link& link, const FqLuName& local_lu,
                               const FqLuName& partner_lu, const std::string& mode) const {
  std::size_t count = 0;
  for (const auto& s : link.sessions) {
    if (s->local_lu == local_lu && s->partner_lu == partner_lu && s->mode == mode) ++count;
  }
  return count;
}

void SessionPool::allocate(const TpId& tp, const AllocateRequest& request,
                           const PartnerRoute& route, RemoteAllocator::Done done) {
  const std::string* found = transport_.link_to(route.node);
  if (found == nullptr || !transport_.usable(*found)) {
    return done({Outcome::kAllocFailureNoRetry, 0}, 0);
  }
  const std::string name = *found;
  if (transport_.held(name) || limit(local_lu_of(tp), route.fq_name, request.mode) == 0) {
    return done({Outcome::kAllocFailureNoRetry, 0}, 0);
  }
  Link& link = links_[name];
  const bool active = transport_.active(name);
  auto waiting = std::make_shared<Waiting>();
  waiting->tp = tp;
  waiting->request = request;
  waiting->route = route;
  waiting->done = std::move(done);
  waiting->deadline = std::make_shared<asio::steady_timer>(io_);
  waiting->deadline->expires_after(active ? node_.timings.session_wait : node_.timings.link_wait);
  // An allocation served here never enters the queue, and its timer is never waited on. One that
  // has just sent its bind returns false and must be queued, or the reply would find nobody to
  // start.
  if (active && try_allocate(name, link, waiting)) return;
  link.waiting.push_back(waiting);
  waiting->deadline->async_wait([this, name, waiting](const std::error_code& ec) {
    if (ec) return;
    auto l = links_.find(name);
    if (l == links_.end()) return;
    l->second.waiting.remove(waiting);
    // The deadline passed with the bind still unanswered. Clearing busy lets a later allocation
    // take the session, but only once the reply has set bound.
    if (waiting->binding != nullptr) {
      waiting->binding->busy = false;  // the session stays for a later conversation
      waiting->binding = nullptr;
    }
    // Cancelling a timer does not stop a handler that is already queued after expiry, so this can
    // run for an allocation that has been served. The empty done then keeps it from being
    // completed twice.
    if (waiting->done) {
      auto failed = std::move(waiting->done);
      waiting->done = nullptr;
      failed({Outcome::kAllocFailureRetry, 0}, 0);
    }
  });
}

void SessionPool::link_up(const std::string& name) {
  serve_waiting(name, links_[name]);
  cnos_link_up(name);
}

void SessionPool::link_down(const std::string& name) {
  Link& link = links_[name];
  link.sessions.clear();
  // The sessions were just destroyed, so these pointers would dangle. The allocations themselves
  // stay queued with their deadlines running, and bind afresh if the link returns in time.
  for (auto& waiting : link.waiting) waiting->binding = nullptr;
  for (auto it = outstanding_.begin(); it != outstanding_.end();) {
    const Pair pair = it->first;
    // Stepping on first, and working from a copy of the key, keeps the loop valid if
    // finish_outstanding erases the entry.
    ++it;
    if (outstanding_[pair].link == name) finish_outstanding(pair, CnosResult::kUnreachable);
  }
  deferred_.remove_if([&](const Deferred& d) { return d.link == name; });
}

// With a null session only the follow-up steps run. The session may be destroyed here, so the
// caller must not use the pointer afterwards. Waiting allocations are served last, when a session
// that has to go is no longer there to be picked.
void SessionPool::session_free(const std::string& name, Session* session) {
  Link& link = links_[name];
  if (session != nullptr) {
    session->busy = false;
    session->conversation_id = 0;
    // A session the partner unbound, or one its pair may no longer have, goes now.
    if (session->closing) {
      link.sessions.remove_if([&](const auto& s) { return s.get() == session; });
    } else if (limit(session->local_lu, session->partner_lu, session->mode) == 0) {
      drop_session(name, session);
    }
  }
  answer_deferred();
  close_if_held_and_idle(name);
  serve_waiting(name, link);
}

void SessionPool::serve_waiting(const std::string& name, Link& link) {
  if (!transport_.active(name)) return;
  // Goes in order of arrival, but an allocation that must keep waiting does not hold up later
  // ones, which may be for another pair or mode.
  for (auto it = link.waiting.begin(); it != link.waiting.end();) {
    auto waiting = *it;
    if (try_allocate(name, link, waiting)) {
      waiting->deadline->cancel();
      it = link.waiting.erase(it);
    } else {
      ++it;
    }
  }
}

bool SessionPool::try_allocate(const std::string& name, Link& link,
                               const std::shared_ptr<Waiting>& waiting) {
  if (!waiting->done) return true;
  TransactionProgram* tp = engine_.tp_by_id(waiting->tp);
  if (tp == nullptr) {
    waiting->done = nullptr;  // the program ended while it waited
    return true;
  }
  const FqLuName local_lu = node_.fq_name_of(tp->lu_name);
  const std::string& mode = waiting->request.mode;
  // An allocation with a bind under way waits for that session alone; another that becomes free
  // meanwhile is left to other allocations.
  if (waiting->binding != nullptr) {
    if (!waiting->binding->bound) return false;  // still waiting for the bind reply
    Session* session = waiting->binding;
    waiting->binding = nullptr;
    start_on(name, *session, waiting);
    return true;
  }
  for (auto& session : link.sessions) {
    // Sessions the partner bound are passed over, since partner_session gives those to the
    // partner's own conversations.
    if (session->bound_here && session->bound && !session->busy && session->local_lu == local_lu &&
        session->partner_lu == waiting->route.fq_name && session->mode == mode) {
      start_on(name, *session, waiting);
      return true;
    }
  }
  // Checked again because the limit may have dropped to 0, or the link been held, since allocate
  // let the request in.
  const std::uint32_t allowed = limit(local_lu, waiting->route.fq_name, mode);
  if (allowed == 0 || transport_.held(name)) {
    auto failed = std::move(waiting->done);
    waiting->done = nullptr;
    failed({Outcome::kAllocFailureNoRetry, 0}, 0);
    return true;
  }
  // With a limit of 2, one session in use and one bind unanswered make a count of 2, so a third
  // allocation waits.
  if (count(link, local_lu, waiting->route.fq_name, mode) >= allowed) {
    return false;  // wait for a session to be free
  }
  auto session = std::make_unique<Session>();
  session->id = new_session_id();
  session->link = name;
  session->local_lu = local_lu;
  session->partner_lu = waiting->route.fq_name;
  session->mode = mode;
  session->bound_here = true;
  session->busy = true;  // kept for this allocation
  const config::Mode* m = node_.find_mode(mode);
  // A mode can have a limit from CNOS without being configured here, hence the null check.
  session->max_ru_size = m != nullptr ? m->max_ru_size : 0;
  session->pacing_window = m != nullptr ? m->pacing_window : 0;
  // Stays valid after the move below, which hands over ownership but leaves the Session where it
  // is.
  waiting->binding = session.get();
  transport_.send(name, wire::LinkBind{session->id, local_lu, waiting->route.fq_name, mode,
                                       session->max_ru_size, session->pacing_window});
  link.sessions.push_back(std::move(session));
  return false;
}

void SessionPool::start_on(const std::string& name, Session& session,
                           const std::shared_ptr<Waiting>& waiting) {
  auto done = std::move(waiting->done);
  // Emptied explicitly because a moved-from std::function has no specified state, and before
  // start_ runs, so that nothing it sets off can complete this allocation again.
  waiting->done = nullptr;
  const std::uint32_t end = start_(name, session, waiting->tp, waiting->request);
  // The program has ended, so done is dropped without being called.
  if (end == 0) {
    session.busy = false;
    return;
  }
  done(Result::okay(), end);
}

void SessionPool::on_bind(const std::string& name, const wire::LinkBind& bind) {
  Link& link = links_[name];
  // The binding side's primary LU is the partner here; the secondary LU must be one of ours.
  const bool ours = node_.find_lu_by_fq_name(bind.secondary_lu) != nullptr;
  // The test is strict because the new session is not counted yet: with a limit of 2, a count of 1
  // accepts and a count of 2 refuses.
  const bool accepted =
      ours && node_.find_mode(bind.mode) != nullptr && !transport_.held(name) &&
      count(link, bind.secondary_lu, bind.primary_lu, bind.mode) <
          limit(bind.secondary_lu, bind.primary_lu, bind.mode);
  if (accepted) {
    auto session = std::make_unique<Session>();
    session->id = bind.session;
    session->link = name;
    session->local_lu = bind.secondary_lu;
    session->partner_lu = bind.primary_lu;
    session->mode = bind.mode;
    session->bound = true;
    session->max_ru_size = bind.max_ru_size;
    session->pacing_window = bind.pacing_window;
    link.sessions.push_back(std::move(session));
  }
  transport_.send(name, wire::LinkBindReply{bind.session, accepted});
}

void SessionPool::on_bind_reply(const std::string& name, const wire::LinkBindReply& reply) {
  Link& link = links_[name];
  for (auto it = link.sessions.begin(); it != link.sessions.end(); ++it) {
    // Only a bind still waiting for its reply takes one: a second reply for a session in use
    // would otherwise free it under its conversation.
    if ((*it)->id != reply.session || !(*it)->bound_here || (*it)->bound) continue;
    if (reply.accepted) {
      (*it)->bound = true;
    } else {
      // Refused (the partner is at the limit): the allocation waits for a free session.
      for (auto& w : link.waiting) {
        // Must come before the erase, which destroys the session. No entry matches if the
        // allocation timed out earlier.
        if (w->binding == it->get()) w->binding = nullptr;
      }
      link.sessions.erase(it);
    }
    // After an erase the iterator is invalid, so the loop has to end here.
    break;
  }
  serve_waiting(name, link);
}

void SessionPool::on_unbind(const std::string& name, const wire::LinkUnbind& unbind) {
  auto& sessions = links_[name].sessions;
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if ((*it)->id != unbind.session) continue;
    if ((*it)->busy) {
      (*it)->closing = true;  // its conversation ends first
    } else {
      sessions.erase(it);
    }
    break;
  }
  answer_deferred();
}

// The binding node picks the id, so an id alone does not tell whose session it is; the bound_here
// test does. The pointer is good only while the session stays in the link's list.
Session* SessionPool::partner_session(const std::string& name, const wire::SessionId& id) {
  Session* session = nullptr;
  for (auto& s : links_[name].sessions) {
    if (s->id == id && !s->bound_here) session = s.get();
  }
  return session;
}

// Includes sessions whose bind is unanswered; a link without an entry gives 0, and none is
// created.
std::size_t SessionPool::session_count(const std::string& name) const {
  auto it = links_.find(name);
  return it == links_.end() ? 0 : it->second.sessions.size();
}

namespace {

SessionSnapshot snapshot_of(const Session& s) {
  SessionSnapshot snapshot;
  snapshot.id = s.id;
  snapshot.link = s.link;
  snapshot.local_lu = s.local_lu;
  snapshot.partner_lu = s.partner_lu;
  snapshot.mode = s.mode;
  snapshot.bound_here = s.bound_here;
  snapshot.bound = s.bound;
  // busy is also set while a bind made for an allocation is unanswered, so in_use can be true with
  // bound still false.
  snapshot.in_use = s.busy;
  snapshot.conversations = s.conversations;
  snapshot.conversation_id = s.busy ? s.conversation_id : 0;
  snapshot.max_ru_size = s.max_ru_size;
  snapshot.pacing_window = s.pacing_window;
  snapshot.bytes_sent = s.bytes_sent;
  snapshot.bytes_received = s.bytes_received;
  snapshot.data_items_sent = s.data_items_sent;
  snapshot.data_items_received = s.data_items_received;
  snapshot.acks_sent = s.acks_sent;
  snapshot.acks_received = s.acks_received;
  return snapshot;
}

}  // namespace

// Ordered by link name, then by when each session was added to its link.
std::vector<SessionSnapshot> SessionPool::snapshots() const {
  std::vector<SessionSnapshot> all;
  for (const auto& [name, link] : links_) {
    for (const auto& s : link.sessions) all.push_back(snapshot_of(*s));
  }
  return all;
}

}  // namespace tavrin::node
