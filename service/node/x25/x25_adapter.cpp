#include "x25_adapter.h"

#include "log/node_log.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/x25_link_entry.h"
#include "tavrin/return_codes.h"
#include "tavrin/x25.h"

namespace tavrin::node {
namespace {

namespace xe = ::tavrin::display::x25_link_entry;

// The event record the wait hands back: its length and the offset of its information block at
// the start, the block after them.
std::vector<std::uint8_t> event_record(std::uint32_t code, std::uint32_t qualifier) {
  namespace er = x25::event_record;
  namespace ei = x25::event_info;
  std::vector<std::uint8_t> record(x25::kMinAreaSize, 0);
  put_host16(record.data() + er::kLength, static_cast<std::uint16_t>(record.size()));
  put_host16(record.data() + er::kInfoBlockOffset, static_cast<std::uint16_t>(er::kInfoBlockStart));
  put_host32(record.data() + er::kInfoBlockStart + ei::kEventCode, code);
  put_host32(record.data() + er::kInfoBlockStart + ei::kQualifier, qualifier);
  return record;
}

}  // namespace

X25Adapter::X25Adapter(asio::io_context& io, const config::NetworkConfig& network,
                       const config::NodeConfig& node, LinkManager& links)
    : io_(io), manager_(links), connect_wait_(node.timings.x25_connect), listeners_(io) {
  for (const auto& link : network.links) {
    if (!link.x25 || (link.first.node != node.name && link.second.node != node.name)) continue;
    X25Link x25;
    x25.link = link.name;
    x25.physical_name = link.x25_name;
    x25.kind = link.x25_kind;
    x25.state = xe::kStateDisconnected;
    links_.emplace(link.name, std::move(x25));
  }
}

X25Adapter::~X25Adapter() = default;

X25Adapter::X25Link* X25Adapter::by_link(const std::string& link) {
  const auto it = links_.find(link);
  return it == links_.end() ? nullptr : &it->second;
}

X25Adapter::X25Link* X25Adapter::by_physical_name(const std::string& name) {
  for (auto& [link, x25] : links_) {
    if (x25.physical_name == name) return &x25;
  }
  return nullptr;
}

void X25Adapter::link_up(const std::string& link) {
  X25Link* x25 = by_link(link);
  if (x25 == nullptr || x25->state == xe::kStateConnected) return;
  x25->state = xe::kStateConnected;
  log_info("X.25 link " + x25->physical_name + " connected");
  finish_connect(*x25, rc::kOk);
  raise(x25::kEventAdapter, x25::kAdapterActive);
}

// Only a connected link fails: one that goes down after disconnect_link, or while it was never
// up, raises nothing. Nor does one an operator took down (DEACTIVATE_LOGICAL_LINK, a stop of its
// service or of X25): it is disconnected and stays held, so that no program undoes the operator.
void X25Adapter::link_down(const std::string& link) {
  X25Link* x25 = by_link(link);
  if (x25 == nullptr || x25->state != xe::kStateConnected) return;
  if (manager_.held(link)) {
    x25->state = xe::kStateDisconnected;
    log_info("X.25 link " + x25->physical_name + " disconnected by the operator");
    return;
  }
  mark_failed(*x25);
}

void X25Adapter::mark_failed(X25Link& x25) {
  x25.state = xe::kStateAdapterFailed;
  log_warning("X.25 link " + x25.physical_name + " failed");
  // The node that calls does not call again by itself; the listening one takes the next call.
  if (manager_.connector(x25.link)) manager_.take_down(x25.link, true);
  raise(x25::kEventAdapter, x25::kAdapterFailed);
}

bool X25Adapter::fail(const std::string& name) {
  X25Link* x25 = by_link(name);
  if (x25 == nullptr) x25 = by_physical_name(name);
  if (x25 == nullptr) return false;
  // Marked first, so that the link's going down is not taken for a second failure.
  mark_failed(*x25);
  // The connection breaks: its conversations end with a resource failure, as on a line drop.
  manager_.break_link(x25->link, "X.25 adapter failed (operator)");
  return true;
}

void X25Adapter::disconnect_link(const std::string& physical_name, const Done& done) {
  X25Link* x25 = by_physical_name(physical_name);
  if (x25 == nullptr) return done(rc::kParameterCheck, rc::kBadField);
  x25->state = xe::kStateDisconnected;  // first: its going down is no failure
  finish_connect(*x25, rc::kUnsuccessful);
  manager_.take_down(x25->link, true);
  log_info("X.25 link " + x25->physical_name + " disconnected by its verb");
  done(rc::kOk, 0);
}

void X25Adapter::connect_link(const std::string& physical_name, Done done) {
  X25Link* x25 = by_physical_name(physical_name);
  if (x25 == nullptr) return done(rc::kParameterCheck, rc::kBadField);
  finish_connect(*x25, rc::kUnsuccessful);
  log_info("X.25 link " + x25->physical_name + " connecting");
  manager_.start_link(x25->link);
  if (manager_.link_active(x25->link)) {
    link_up(x25->link);
    return done(rc::kOk, 0);
  }
  x25->connect_done = std::move(done);
  x25->connect_timer = std::make_unique<asio::steady_timer>(io_, connect_wait_);
  const std::string link = x25->link;
  x25->connect_timer->async_wait([this, link](const std::error_code& ec) {
    X25Link* waiting = by_link(link);
    if (ec || waiting == nullptr || !waiting->connect_done) return;
    waiting->state = xe::kStateConnectFailed;
    if (manager_.connector(link)) manager_.take_down(link, true);
    log_warning("X.25 link " + waiting->physical_name + ": the partner did not answer the connect");
    finish_connect(*waiting, rc::kUnsuccessful);
  });
}

void X25Adapter::finish_connect(X25Link& x25, std::uint16_t primary) {
  if (x25.connect_timer) x25.connect_timer->cancel();
  if (!x25.connect_done) return;
  Done done = std::move(x25.connect_done);
  x25.connect_done = nullptr;
  done(primary, 0);
}

void X25Adapter::wait_event(std::uint64_t program, EventDone done) {
  listeners_.wait(program, std::move(done));
}

void X25Adapter::raise(std::uint32_t code, std::uint32_t qualifier) {
  listeners_.raise(event_record(code, qualifier));
}

std::vector<std::string> X25Adapter::link_names() const {
  std::vector<std::string> names;
  for (const auto& [link, x25] : links_) names.push_back(link);
  return names;
}

std::vector<display::X25LinkRecord> X25Adapter::records() const {
  std::vector<display::X25LinkRecord> all;
  for (const auto& [link, x25] : links_) all.push_back({x25.physical_name, x25.kind, x25.state});
  return all;
}

}  // namespace tavrin::node
