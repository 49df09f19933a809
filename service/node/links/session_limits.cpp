// The session pool's session limits: CNOS asked here and by the partner, the draining of an LU
// pair whose limit went to zero, and the links held down by their operator (session_pool.h).
#include <asio/post.hpp>

#include "links/session_pool.h"
#include "log/node_log.h"

namespace tavrin::node {

// With an empty mode, true only when every mode the node configures has this limit: with limits of
// 8 and 0 on two modes, asking for 0 gives false. change_limits uses it to answer a change that
// would alter nothing without asking the partner.
bool SessionPool::limits_are(const Pair& pair, const std::string& mode, std::uint32_t value) const {
  if (!mode.empty()) return limit(pair.first, pair.second, mode) == value;
  for (const auto& m : node_.modes) {
    if (limit(pair.first, pair.second, m.name) != value) return false;
  }
  return true;
}

// A busy session of the pair counts on any link and any mode, so a partner's change to zero on one
// mode also waits for the pair's conversations on other modes.
bool SessionPool::pair_in_use(const Pair& pair) const {
  for (const auto& [name, link] : links_) {
    for (const auto& s : link.sessions) {
      if (s->busy && s->local_lu == pair.first && s->partner_lu == pair.second) return true;
    }
  }
  return false;
}

bool SessionPool::in_use(const std::string& name) const {
  auto it = links_.find(name);
  if (it == links_.end()) return false;
  for (const auto& s : it->second.sessions) {
    if (s->busy) return true;
  }
  return false;
}

void SessionPool::fail_waiting(const std::string&, Link& link,
                               const std::function<bool(const Waiting&)>& which) {
  for (auto it = link.waiting.begin(); it != link.waiting.end();) {
    // A copy of the pointer keeps the entry alive after the erase below, while its callback runs.
    auto waiting = *it;
    if (!which(*waiting)) {
      ++it;
      continue;
    }
    it = link.waiting.erase(it);
    waiting->deadline->cancel();
    if (waiting->binding != nullptr) {
      waiting->binding->busy = false;  // the bind under way is left to be dropped or reused
      waiting->binding = nullptr;
    }
    if (waiting->done) {
      auto failed = std::move(waiting->done);
      waiting->done = nullptr;
      failed({Outcome::kAllocFailureNoRetry, 0}, 0);
    }
  }
}

// Writes the limit for one mode, or for each configured mode when mode is empty. Zero also acts on
// what exists: allocations waiting for the pair fail without retry and its free sessions are
// unbound, while busy ones are left to finish. A lower limit that is not zero drops no session
// here.
void SessionPool::set_limits(const Pair& pair, const std::string& mode, std::uint32_t value) {
  Limits& limits = limits_[pair];
  if (!mode.empty()) {
    limits[mode] = value;
  } else {
    for (const auto& m : node_.modes) limits[m.name] = value;
  }
  if (value != 0) return;
  auto of_pair = [&](const FqLuName& local, const FqLuName& partner, const std::string& m) {
    return local == pair.first && partner == pair.second && (mode.empty() || m == mode);
  };
  for (auto& [name, link] : links_) {
    fail_waiting(name, link, [&](const Waiting& w) {
      return of_pair(local_lu_of(w.tp), w.route.fq_name, w.request.mode);
    });
    // Collected first, because drop_session removes from the very list this loop walks.
    std::vector<Session*> free;
    for (auto& s : link.sessions) {
      if (!s->busy && of_pair(s->local_lu, s->partner_lu, s->mode)) free.push_back(s.get());
    }
    for (Session* session : free) drop_session(name, session);
  }
}

// Answers through done, at once or later. A pair with a change outstanding gets kPending; limits
// already at the value, or a partner on this same node, get kOk without link traffic; a link that
// is absent, unusable or held gives kUnreachable. When the link is merely down, the change waits
// up to link_wait for cnos_link_up. Otherwise it is sent, and finish_outstanding ends it on the
// reply or after cnos_answer.
void SessionPool::change_limits(const FqLuName& local_lu, const FqLuName& partner_lu,
                                const std::string& partner_node, const std::string& mode,
                                std::uint32_t value, CnosDone done) {
  const Pair pair{local_lu, partner_lu};
  if (outstanding_.count(pair)) return done(CnosResult::kPending);
  if (limits_are(pair, mode, value)) return done(CnosResult::kOk);
  if (partner_node == node_.name) {
    set_limits(pair, mode, value);
    return done(CnosResult::kOk);
  }
  const std::string* link = transport_.link_to(partner_node);
  if (link == nullptr || !transport_.usable(*link) || transport_.held(*link)) {
    return done(CnosResult::kUnreachable);
  }
  if (!transport_.active(*link)) {
    auto waiting = std::make_shared<CnosWaiting>();
    waiting->link = *link;
    waiting->done = std::move(done);
    // The closure holds the entry it is stored in, so whoever ends the wait must clear retry, or
    // the entry would never be freed. It runs change_limits from the top, since limits and link
    // may have changed meanwhile.
    waiting->retry = [this, local_lu, partner_lu, partner_node, mode, value, waiting] {
      change_limits(local_lu, partner_lu, partner_node, mode, value, std::move(waiting->done));
    };
    waiting->deadline = std::make_shared<asio::steady_timer>(io_);
    waiting->deadline->expires_after(node_.timings.link_wait);
    waiting->deadline->async_wait([this, waiting](const std::error_code& ec) {
      if (ec) return;
      cnos_waiting_.remove(waiting);
      auto failed = std::move(waiting->done);
      waiting->retry = nullptr;
      failed(CnosResult::kUnreachable);
    });
    cnos_waiting_.push_back(waiting);
    return;
  }
  Outstanding outstanding;
  outstanding.request = next_request_++;
  outstanding.link = *link;
  outstanding.before = limits_[pair];
  outstanding.done = std::move(done);
  outstanding.deadline = std::make_shared<asio::steady_timer>(io_);
  outstanding.deadline->expires_after(node_.timings.cnos_answer);
  const std::uint32_t request = outstanding.request;
  outstanding.deadline->async_wait([this, pair, request](const std::error_code& ec) {
    if (ec) return;
    auto it = outstanding_.find(pair);
    // A wait that had already expired when it was cancelled still arrives here without an error.
    // The request number keeps it from ending a later change of the same pair.
    if (it == outstanding_.end() || it->second.request != request) return;
    log_info("CNOS " + pair.first + " - " + pair.second + ": the partner did not answer");
    finish_outstanding(pair, CnosResult::kUnreachable);
  });
  // Recorded before set_limits, whose callbacks to failed allocations may ask for another change
  // of this pair and must find this one pending.
  outstanding_[pair] = std::move(outstanding);
  // New allocations of the pair see the new limits at once; they are put back if the partner
  // does not take them.
  set_limits(pair, mode, value);
  transport_.send(*link, wire::LinkCnos{request, local_lu, partner_lu, mode, value});
}

// Ends a pair's outstanding change, on a reply or a timeout. The entry leaves the map before done
// runs, so done may start another change of the pair. Any result but kOk puts the saved limits
// back; sessions dropped in the meantime are not bound again here.
void SessionPool::finish_outstanding(const Pair& pair, CnosResult result) {
  auto it = outstanding_.find(pair);
  if (it == outstanding_.end()) return;
  Outstanding outstanding = std::move(it->second);
  outstanding_.erase(it);
  outstanding.deadline->cancel();
  if (result != CnosResult::kOk) limits_[pair] = outstanding.before;
  outstanding.done(result);
  close_if_held_and_idle(outstanding.link);
}

void SessionPool::on_cnos_reply(const std::string& link, const wire::LinkCnosReply& reply) {
  for (auto& [pair, outstanding] : outstanding_) {
    // Both number and link must match, so a reply that comes after the timeout, or on another
    // link, is ignored.
    if (outstanding.request != reply.request || outstanding.link != link) continue;
    const CnosResult result = reply.answer == wire::CnosAnswer::kAccepted ? CnosResult::kOk
                              : reply.answer == wire::CnosAnswer::kPending
                                  ? CnosResult::kPending
                                  : CnosResult::kRejected;
    // pair refers to the key of the entry that finish_outstanding erases, and that method still
    // reads its argument afterwards, so it gets a copy.
    const Pair found = pair;
    return finish_outstanding(found, result);
  }
}

void SessionPool::on_cnos(const std::string& link, const wire::LinkCnos& cnos) {
  const Pair pair{cnos.target_lu, cnos.source_lu};
  auto answer = [&](wire::CnosAnswer a) {
    transport_.send(link, wire::LinkCnosReply{cnos.request, a});
  };
  const bool ours = node_.find_lu_by_fq_name(cnos.target_lu) != nullptr;
  if (!ours || (!cnos.mode.empty() && node_.find_mode(cnos.mode) == nullptr)) {
    return answer(wire::CnosAnswer::kRejected);
  }
  const config::PartnerLu* partner = node_.find_partner_by_fq_name(cnos.source_lu);
  if (partner != nullptr && !partner->accepts_cnos) {
    log_info("CNOS from " + cnos.source_lu + " for " + cnos.target_lu +
             " refused: its partner LU definition says cnos = \"reject\"");
    return answer(wire::CnosAnswer::kRejected);
  }
  // While this node's own change of the pair awaits its answer, the partner's is turned away:
  // applied now, it would be undone if finish_outstanding put the saved limits back.
  if (outstanding_.count(pair)) return answer(wire::CnosAnswer::kPending);
  // A partner waits for the answer to one change of a pair before it asks another: a second one
  // while the first is deferred is not queued behind it.
  for (const auto& d : deferred_) {
    if (d.link == link && d.pair == pair) return answer(wire::CnosAnswer::kPending);
  }
  set_limits(pair, cnos.mode, cnos.session_limit);
  log_info("CNOS from " + cnos.source_lu + ": session limit " +
           std::to_string(cnos.session_limit) + " with " + cnos.target_lu +
           (cnos.mode.empty() ? " on every mode" : " on mode " + cnos.mode));
  if (cnos.session_limit != 0 || !pair_in_use(pair)) return answer(wire::CnosAnswer::kAccepted);
  // The pair's conversations finish first; the change is answered when they have.
  Deferred deferred{link, cnos.request, pair, std::make_shared<asio::steady_timer>(io_)};
  deferred.deadline->expires_after(node_.timings.cnos_drain);
  const std::uint32_t request = cnos.request;
  const std::string on = link;
  // When the drain time runs out, the change is answered as accepted even if conversations still
  // run. The entry is looked up again by link and request, because answer_deferred may have
  // removed it.
  deferred.deadline->async_wait([this, on, request](const std::error_code& ec) {
    if (ec) return;
    for (auto it = deferred_.begin(); it != deferred_.end(); ++it) {
      if (it->link != on || it->request != request) continue;
      transport_.send(on, wire::LinkCnosReply{request, wire::CnosAnswer::kAccepted});
      deferred_.erase(it);
      return;
    }
  });
  deferred_.push_back(std::move(deferred));
}

// Answers the deferred changes whose pair has no busy session left. The limit itself was already
// set in on_cnos, so only the reply is due.
void SessionPool::answer_deferred() {
  for (auto it = deferred_.begin(); it != deferred_.end();) {
    if (pair_in_use(it->pair)) {
      ++it;
      continue;
    }
    it->deadline->cancel();
    transport_.send(it->link, wire::LinkCnosReply{it->request, wire::CnosAnswer::kAccepted});
    const std::string link = it->link;
    it = deferred_.erase(it);
    close_if_held_and_idle(link);
  }
}

std::vector<Session*> SessionPool::sessions_where(
    const std::function<bool(const Session&)>& which) {
  std::vector<Session*> found;
  for (auto& [name, link] : links_) {
    for (auto& s : link.sessions) {
      if (which(*s)) found.push_back(s.get());
    }
  }
  return found;
}

// Unbinds at the partner, then frees the Session, so no pointer to it may be used after this call.
// Waiting allocations that were binding it lose their pointer first.
void SessionPool::drop_session(const std::string& name, Session* session) {
  transport_.send(name, wire::LinkUnbind{session->id});
  Link& link = links_[name];
  for (auto& w : link.waiting) {
    if (w->binding == session) w->binding = nullptr;
  }
  link.sessions.remove_if([&](const auto& s) { return s.get() == session; });
}

void SessionPool::link_held(const std::string& name) {
  fail_waiting(name, links_[name], [](const Waiting&) { return true; });
  close_if_held_and_idle(name);
}

void SessionPool::cnos_link_up(const std::string& name) {
  std::vector<std::shared_ptr<CnosWaiting>> ready;
  // Moved to a list of their own first, because a retry that finds the link down again adds to
  // cnos_waiting_.
  for (auto it = cnos_waiting_.begin(); it != cnos_waiting_.end();) {
    if ((*it)->link != name) {
      ++it;
      continue;
    }
    ready.push_back(*it);
    it = cnos_waiting_.erase(it);
  }
  for (auto& waiting : ready) {
    waiting->deadline->cancel();
    auto retry = std::move(waiting->retry);
    waiting->retry = nullptr;  // the waiting entry no longer holds itself
    retry();
  }
}

bool SessionPool::cnos_under_way(const std::string& name) const {
  for (const auto& [pair, outstanding] : outstanding_) {
    if (outstanding.link == name) return true;
  }
  for (const auto& deferred : deferred_) {
    if (deferred.link == name) return true;
  }
  return false;
}

// A CNOS under way on the link is answered before the link goes.
void SessionPool::close_if_held_and_idle(const std::string& name) {
  if (!transport_.held(name) || !transport_.active(name) || in_use(name) || cnos_under_way(name)) {
    return;
  }
  // Closed from the loop, not from inside the call that freed the last session.
  asio::post(io_, [this, name] {
    // Checked again, since a release, a new conversation or a CNOS may have come between the post
    // and this run.
    if (transport_.held(name) && !in_use(name) && !cnos_under_way(name)) {
      transport_.close(name, "deactivated by the operator");
    }
  });
}

}  // namespace tavrin::node
