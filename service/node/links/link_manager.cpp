#include "link_manager.h"

#include <sstream>

namespace tavrin::node {

LinkManager::LinkManager(asio::io_context& io, const NetworkConfig& network,
                         const NodeConfig& node, NodeEngine& engine)
    : transport_(io, network, node, *this),
      pool_(io, node, engine, transport_,
            [this](const std::string& link, Session& session, const TpId& tp,
                   const AllocateRequest& request) {
              return router_.start(link, session, tp, request);
            }),
      router_(io, engine, transport_, pool_) {}

LinkManager::~LinkManager() { transport_.stop(); }

void LinkManager::link_up(const std::string& link) { pool_.link_up(link); }

// Every conversation on the link fails; its sessions are gone.
void LinkManager::link_down(const std::string& link) {
  router_.link_down(link);
  pool_.link_down(link);
}

void LinkManager::link_message(const std::string& link, wire::LinkMessage&& message) {
  if (auto* bind = std::get_if<wire::LinkBind>(&message)) return pool_.on_bind(link, *bind);
  if (auto* reply = std::get_if<wire::LinkBindReply>(&message)) return pool_.on_bind_reply(link, *reply);
  if (auto* unbind = std::get_if<wire::LinkUnbind>(&message)) return pool_.on_unbind(link, *unbind);
  if (auto* attach = std::get_if<wire::LinkAttach>(&message)) return router_.on_attach(link, *attach);
  if (auto* items = std::get_if<wire::LinkItems>(&message)) return router_.on_items(link, std::move(*items));
  if (auto* ack = std::get_if<wire::LinkAck>(&message)) return router_.on_ack(link, *ack);
  if (auto* end = std::get_if<wire::LinkEnd>(&message)) return router_.on_end(link, *end);
  // A handshake message after the handshake: the peer is confused; end the link.
  transport_.close(link, "unexpected message");
}

std::string LinkManager::describe() const {
  std::ostringstream out;
  for (const auto& link : transport_.describe()) {
    out << "link " << link.name << " to " << link.partner << ": "
        << (!link.usable ? "not started (no usable secret)" : link.active ? "active" : "inactive")
        << (link.encrypted ? " (encrypted)" : "") << ", " << pool_.session_count(link.name)
        << " sessions, " << router_.conversation_count(link.name) << " conversations\n";
    out << pool_.describe(link.name);
  }
  return out.str();
}

}  // namespace tavrin::node
