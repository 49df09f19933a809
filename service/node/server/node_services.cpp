/*
 * Joins the protocol handlers to one another and to the node's parts, and keeps the table of
 * sessions for all event loops. The constructor sets the hooks between handlers, and the
 * destructor takes back the one left in the state store. The session table and its counts per loop
 * are shared between loops and change together under sessions_lock_. The table holds sessions
 * weakly, so it never keeps one alive.
 */
#include "node_services.h"

#include "server/client_session.h"
#include "x25/x25_adapter.h"

#include <asio/post.hpp>

namespace tavrin::node {

// Members are built in the order the header declares them, not in the order of this list. verbs_
// needs management_ and faults_ before it, and calls_ needs service_queries_. service_queries_ and
// control_ receive this object while it is still being built.
NodeServices::NodeServices(asio::io_context& io, NodeEngine& engine, AttachManager& attach,
                           StateStore& store, LinkManager* links)
    : io_(io),
      engine_(engine),
      attach_(attach),
      store_(store),
      links_(links),
      management_(engine_.node(), attach_, links),
      tracer_(engine_),
      components_(attach, links),
      verbs_(engine_, store_, faults_, management_),
      service_queries_(*this),
      calls_(engine_, store_, faults_, service_queries_),
      control_(*this) {
  verbs_.set_gates(&components_);
  calls_.set_gates(&components_);
  verbs_.set_tracer(&tracer_);
  calls_.set_tracer(&tracer_);
  components_.set_end_conversations([this](bool cpic) {
    engine_.fail_conversations(cpic ? Interface::kCpic : Interface::kAppc);
  });
  // The store outlives this object, so the destructor has to remove this observer again.
  store_.set_log_observer([this](const LogEntry& entry) { control_.log_written(entry); });
}

// Runs before the members are destroyed, so control_ is still whole until the store has let go of
// it.
NodeServices::~NodeServices() { store_.set_log_observer({}); }

// The link names are taken from the adapter at this moment; a null adapter clears them.
void NodeServices::set_x25(X25Adapter* x25) {
  x25_ = x25;
  management_.set_x25(x25);
  components_.set_x25_links(x25 != nullptr ? x25->link_names() : std::vector<std::string>{});
}

std::vector<wire::ConversationInfo> NodeServices::conversation_infos(const NodeEngine& engine) {
  const config::NodeConfig& node = engine.node();
  std::vector<wire::ConversationInfo> infos;
  for (const auto& view : engine.conversations()) {
    const ConversationEnd& end = *view.end;
    wire::ConversationInfo info;
    info.conversation_id = end.id();
    info.interface = end.api() == Interface::kCpic ? "CPI-C" : "APPC";
    info.tp_name = view.tp->tp_name;
    info.pid = view.pid;
    info.fq_lu_name = node.fq_name_of(view.tp->lu_name).text();
    info.fq_partner_lu_name = end.label().partner_lu.text();
    info.mode_name = end.label().mode;
    info.link_name = end.label().link;
    info.state = end_state_word(end.state());
    info.data_bytes_sent = end.data_bytes_sent();
    info.data_bytes_received = end.data_bytes_received();
    info.started = end.label().started;
    infos.push_back(std::move(info));
  }
  return infos;
}

// Verbs and calls each keep their own records ahead, so both are told before the observer passes
// the news to the other loops.
void NodeServices::faults_changed() {
  verbs_.records_ahead().faults_changed();
  calls_.records_ahead().faults_changed();
  if (faults_observer_) faults_observer_();
}

// The pointers lead into this object and the node's parts, so the result must not be used after
// they are gone.
LoopParts NodeServices::first_loop() {
  return LoopParts{&io_, &engine_, &verbs_, &calls_, read_scratch(), true};
}

// Ids must be unique: adding one twice would replace its entry but raise the count twice.
void NodeServices::add_session(const std::shared_ptr<ClientSession>& session,
                               asio::io_context& loop) {
  std::lock_guard<std::mutex> hold(sessions_lock_);
  sessions_[session->id()] = {session, &loop};
  ++sessions_on_[&loop];
}

// The loop comes from the entry, so the count is lowered before the erase. An unknown id is
// ignored, which keeps a second removal from lowering the count again.
void NodeServices::remove_session(std::uint64_t id) {
  std::lock_guard<std::mutex> hold(sessions_lock_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  --sessions_on_[it->second.second];
  sessions_.erase(it);
}

// A loop that never had a session has no entry and counts as 0.
std::size_t NodeServices::session_count(const asio::io_context& loop) const {
  std::lock_guard<std::mutex> hold(sessions_lock_);
  auto it = sessions_on_.find(&loop);
  return it == sessions_on_.end() ? 0 : it->second;
}

std::size_t NodeServices::session_count() const {
  std::lock_guard<std::mutex> hold(sessions_lock_);
  return sessions_.size();
}

// Works on a copy so that no lock is held while sessions close. A close that led to remove_session
// would otherwise lock the same mutex twice on this thread and change the map under the loop.
void NodeServices::close_all_sessions() {
  std::map<std::uint64_t, std::pair<std::weak_ptr<ClientSession>, asio::io_context*>> sessions;
  {
    std::lock_guard<std::mutex> hold(sessions_lock_);
    sessions = sessions_;
  }
  for (auto& [id, entry] : sessions) {
    auto weak = entry.first;
    asio::io_context* loop = entry.second;
    // Sessions of the first loop are closed directly, so this has to be called on that loop.
    if (loop == &io_) {
      if (auto session = weak.lock()) session->close();
      continue;
    }
    // The task holds the session weakly: one that is gone by the time the task runs is skipped.
    asio::post(*loop, [weak] {
      if (auto session = weak.lock()) session->close();
    });
  }
}

}  // namespace tavrin::node
