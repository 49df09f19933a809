#include "node_services.h"

#include "server/client_session.h"
#include "x25/x25_adapter.h"

namespace tavrin::node {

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
  store_.set_log_observer([this](const LogEntry& entry) { control_.log_written(entry); });
}

NodeServices::~NodeServices() { store_.set_log_observer({}); }

void NodeServices::set_x25(X25Adapter* x25) {
  x25_ = x25;
  management_.set_x25(x25);
  components_.set_x25_links(x25 != nullptr ? x25->link_names() : std::vector<std::string>{});
}

void NodeServices::add_session(const std::shared_ptr<ClientSession>& session) {
  sessions_[session->id()] = session;
}

void NodeServices::remove_session(std::uint64_t id) { sessions_.erase(id); }

void NodeServices::close_all_sessions() {
  auto sessions = sessions_;
  for (auto& [id, weak] : sessions) {
    if (auto session = weak.lock()) session->close();
  }
}

}  // namespace tavrin::node
