#include "control_handler.h"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>

#include "attach/builtin_tps.h"
#include "attach/tp_log_files.h"
#include "display/section_builder.h"
#include "log/node_log.h"
#include "log/startup_report.h"
#include "server/node_services.h"
#include "tavrin/remote_query.h"
#include "wire/cpic_calls.h"
#include "x25/x25_adapter.h"

namespace tavrin::node {
namespace {

using Clock = std::chrono::steady_clock;

// The program name tavrinctl says hello with: its own connection is not one of the node's
// processes.
constexpr const char* kOperatorTool = "tavrinctl";

// How often a wait for links looks again, and the longest wait a request may ask.
constexpr auto kLinkWaitStep = std::chrono::milliseconds(50);
constexpr std::uint32_t kMostWaitMs = 3600 * 1000;
// A change of session limits asked again while one is outstanding or the partner is not reached.
constexpr auto kCnosRetryStep = std::chrono::milliseconds(250);

template <class Request>
void run_decoded(const wire::ControlRequest& request, const ControlSend& send,
                 const std::function<void(const Request&)>& run) {
  Request decoded;
  if (!wire::decode_body(request.body, decoded)) {
    send({request.command, wire::kControlRefused, false,
          std::string(wire::control_command_name(request.command)) + ": malformed request",
          {}},
         false, false);
    return;
  }
  run(decoded);
}

wire::FaultInfo fault_info(const Fault& f) {
  wire::FaultInfo info;
  info.interface = f.is_call ? "call" : "verb";
  if (f.is_call) {
    info.call_name = std::string(wire::cpic_call_name(f.code));
  } else {
    info.opcode = f.code;
  }
  info.primary_rc = f.primary_rc;
  info.secondary_rc = f.secondary_rc;
  info.sense_data = f.sense;
  info.return_code = f.return_code;
  info.remaining = f.count;
  info.program = f.program;
  return info;
}

std::vector<wire::FaultInfo> fault_infos(const FaultInjector& faults) {
  std::vector<wire::FaultInfo> infos;
  for (const Fault& f : faults.faults()) infos.push_back(fault_info(f));
  return infos;
}

std::vector<wire::ServiceInfo> service_infos(const ComponentServices& components) {
  std::vector<wire::ServiceInfo> infos;
  for (const auto& s : components.described()) infos.push_back({s.name, s.number, s.state});
  return infos;
}

// The insert block: texts one after the other, each ended by a zero byte; nine at most.
std::vector<std::string> inserts_of(const std::vector<std::uint8_t>& block) {
  std::vector<std::string> inserts;
  std::string current;
  for (std::uint8_t b : block) {
    if (b == 0) {
      inserts.push_back(current);
      current.clear();
      if (inserts.size() == 9) return inserts;
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  if (!current.empty()) inserts.push_back(current);
  return inserts;
}

wire::LogEntryInfo log_info_of(const LogEntry& e) {
  return {e.time, e.origin, e.message_file, e.message_number, e.action, inserts_of(e.inserts)};
}

const wire::LinkInfo* find_link(const std::vector<wire::LinkInfo>& links, const std::string& name) {
  for (const auto& link : links) {
    if (link.link_name == name) return &link;
  }
  return nullptr;
}


const char* run_end_word(TpRun::End end) {
  switch (end) {
    case TpRun::End::kRunning: return "running";
    case TpRun::End::kExited: return "exited";
    case TpRun::End::kUnknown: return "unknown";
  }
  return "unknown";
}

}  // namespace

// The readers of `log --follow`: each gets every entry written from its request on, until its
// connection is gone.
struct ControlHandler::Followers {
  StreamReaders<wire::LogReply, wire::LogRequest> readers;
};

ControlHandler::ControlHandler(NodeServices& services)
    : services_(services), followers_(std::make_unique<Followers>()) {}

ControlHandler::~ControlHandler() = default;

void ControlHandler::handle(const wire::ControlRequest& request, ControlSend send,
                            std::uint64_t connection) {
  switch (static_cast<wire::ControlCommand>(request.command)) {
#define TAVRIN_CONTROL_DISPATCH(Name, handler, number, text, Request, Reply)                    \
  case wire::ControlCommand::k##Name:                                                           \
    return run_decoded<wire::Request>(request, send, [&](const wire::Request& decoded) {        \
      handler(decoded,                                                                          \
              ControlAnswer<wire::Reply>(wire::ControlCommand::k##Name, send, connection));     \
    });
    TAVRIN_CONTROL_COMMANDS(TAVRIN_CONTROL_DISPATCH)
#undef TAVRIN_CONTROL_DISPATCH
  }
  send({request.command, wire::kControlUnknown, false,
        "unknown command " + std::to_string(request.command), {}},
       false, false);
}

void ControlHandler::connection_closed(std::uint64_t connection) {
  followers_->readers.connection_closed(connection);
  services_.tracer().connection_closed(connection);
}

void ControlHandler::status(const wire::Empty&, ControlAnswer<wire::StatusReply> answer) {
  const config::NodeConfig& node = services_.engine().node();
  wire::StatusReply reply;
  reply.node_name = node.name;
  reply.network_id = node.network_id;
  const auto counts = services_.engine().counts(kOperatorTool);
  const auto others = services_.other_loops();
  reply.processes = static_cast<std::uint32_t>(counts.processes);
  reply.transaction_programs = static_cast<std::uint32_t>(counts.programs + others.programs);
  reply.conversation_ends = static_cast<std::uint32_t>(counts.ends + others.ends);
  const AttachManager& attach = services_.attach_manager();
  reply.attach_manager = attach.state_name();
  const auto waiting = attach.counts();
  reply.conversations_waiting_for_start = static_cast<std::uint32_t>(waiting.for_started);
  reply.conversations_queued = static_cast<std::uint32_t>(waiting.queued);
  reply.programs_waiting_for_conversation = static_cast<std::uint32_t>(waiting.waiters);
  if (services_.x25() != nullptr) {
    reply.x25_event_waiters = static_cast<std::uint32_t>(services_.x25()->event_waiters());
  }
  reply.trace_readers = static_cast<std::uint32_t>(services_.tracer().readers());
  reply.trace_events = services_.tracer().events();
  if (services_.links() != nullptr) reply.links = services_.links()->link_infos();
  reply.services = service_infos(services_.components());
  reply.faults = fault_infos(services_.faults());
  answer.done(reply);
}

void ControlHandler::startup(const wire::Empty&, ControlAnswer<wire::StartupReply> answer) {
  wire::StartupReply reply;
  for (const auto& problem : startup_problems()) reply.problems.push_back({problem.what, problem.why});
  answer.done(reply);
}

void ControlHandler::stop(const wire::Empty&, ControlAnswer<wire::Empty> answer) {
  answer.done({}, true);
}

void ControlHandler::am_start(const wire::Empty&, ControlAnswer<wire::AttachManagerReply> answer) {
  services_.attach_manager().start();
  answer.done({services_.attach_manager().state_name()});
}

void ControlHandler::am_stop(const wire::Empty&, ControlAnswer<wire::AttachManagerReply> answer) {
  services_.attach_manager().stop();
  answer.done({services_.attach_manager().state_name()});
}

void ControlHandler::links(const wire::Empty&, ControlAnswer<wire::LinksReply> answer) {
  wire::LinksReply reply;
  if (services_.links() != nullptr) reply.links = services_.links()->link_infos();
  answer.done(reply);
}

void ControlHandler::link_start(const wire::LinkStartRequest& request,
                                ControlAnswer<wire::LinkControlReply> answer) {
  LinkManager* links = services_.links();
  if (links == nullptr) return answer.refuse("link start: this node has no links");
  if (request.all == !request.link_name.empty()) {
    return answer.refuse("link start: say a link name or all");
  }
  if (request.wait_ms > kMostWaitMs) return answer.refuse("link start: wait too long");
  const std::vector<std::string> names =
      request.all ? links->link_names() : std::vector<std::string>{request.link_name};
  const auto before = links->link_infos();
  wire::LinkControlReply reply;
  for (const auto& name : names) {
    const wire::LinkInfo* info = find_link(before, name);
    if (info == nullptr) return answer.refuse("link start: no link " + name + " on this node");
    const bool held = links->held(name);
    std::string outcome;
    if (info->state == wire::kLinkActive) {
      outcome = wire::kLinkAlreadyActive;
    } else if (!held && !links->connector(name)) {
      // Nothing here can bring it up: the partner connects it, and this node takes that
      // connection whenever it comes.
      outcome = wire::kLinkConnectedByPartner;
    } else {
      links->start_link(name);
      outcome = links->connector(name) ? wire::kLinkStarted : wire::kLinkWaitsForPartner;
    }
    reply.links.push_back({name, info->adjacent_node_name, outcome, {}});
  }
  const bool one_refused = !request.all && reply.links.front().outcome == wire::kLinkConnectedByPartner;
  if (one_refused && request.wait_ms == 0) {
    const auto& link = reply.links.front();
    const auto period = link.adjacent_node_name.find('.');
    return answer.refuse(link.link_name + " is connected by " +
                         link.adjacent_node_name.substr(period == std::string::npos ? 0 : period + 1));
  }
  wait_for_links(names, request.wait_ms > 0,
                 Clock::now() + std::chrono::milliseconds(request.wait_ms), std::move(reply),
                 std::move(answer));
}

// Answers once every link named is active, or once until has passed (waited_out then, when a
// wait was asked), with each link's state as it is then.
void ControlHandler::wait_for_links(std::vector<std::string> names, bool waiting,
                                    Clock::time_point until, wire::LinkControlReply reply,
                                    ControlAnswer<wire::LinkControlReply> answer) {
  LinkManager* links = services_.links();
  const auto infos = links->link_infos();
  bool all_active = true;
  for (auto& outcome : reply.links) {
    const wire::LinkInfo* info = find_link(infos, outcome.link_name);
    outcome.state = info != nullptr ? info->state : std::string(wire::kLinkInactive);
    all_active = all_active && outcome.state == wire::kLinkActive;
  }
  if (all_active || !waiting || Clock::now() >= until) {
    reply.waited_out = waiting && !all_active;
    return answer.done(reply);
  }
  auto timer = std::make_shared<asio::steady_timer>(services_.io());
  timer->expires_after(kLinkWaitStep);
  timer->async_wait([this, timer, names = std::move(names), until, reply = std::move(reply),
                     answer = std::move(answer)](const std::error_code& ec) mutable {
    if (ec) return;
    wait_for_links(std::move(names), true, until, std::move(reply), std::move(answer));
  });
}

void ControlHandler::link_stop(const wire::LinkStopRequest& request,
                               ControlAnswer<wire::LinkControlReply> answer) {
  LinkManager* links = services_.links();
  if (links == nullptr) return answer.refuse("link stop: this node has no links");
  if (request.all == !request.link_name.empty()) {
    return answer.refuse("link stop: say a link name or all");
  }
  const std::vector<std::string> names =
      request.all ? links->link_names() : std::vector<std::string>{request.link_name};
  wire::LinkControlReply reply;
  for (const auto& name : names) {
    std::string outcome;
    switch (links->take_down(name, request.now)) {
      case LinkManager::TakeDown::kTakingDown: outcome = wire::kLinkGoingDownNow; break;
      case LinkManager::TakeDown::kAlreadyInactive: outcome = wire::kLinkHeldDown; break;
      case LinkManager::TakeDown::kInProgress: outcome = wire::kLinkStoppingAlready; break;
      case LinkManager::TakeDown::kUnknownLink:
        return answer.refuse("link stop: no link " + name + " on this node");
    }
    log_info("link " + name + " taken down by the operator" + (request.now ? " at once" : ""));
    reply.links.push_back({name, {}, outcome, {}});
  }
  const auto infos = links->link_infos();
  for (auto& outcome : reply.links) {
    if (const wire::LinkInfo* info = find_link(infos, outcome.link_name)) {
      outcome.adjacent_node_name = info->adjacent_node_name;
      outcome.state = info->state;
    }
  }
  answer.done(reply);
}

void ControlHandler::trace_link(const wire::TraceLinkRequest& request,
                                ControlAnswer<wire::TraceLinkReply> answer) {
  LinkManager* links = services_.links();
  if (links == nullptr) return answer.refuse("trace link: this node has no links");
  const std::string& name = request.link_name;
  const auto names = links->link_names();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    return answer.refuse("trace link: no link " + name + " on this node");
  }
  // The node's working folder is not the operator's: a relative path would land elsewhere.
  if (!request.stop && (request.path.empty() || request.path.front() != '/')) {
    return answer.refuse("trace link: the trace file must be an absolute path");
  }
  const LineTraceAnswer result =
      request.stop ? links->stop_line_trace(name, request.path)
                   : links->start_line_trace(name, {request.path, request.overwrite,
                                                    request.max_bytes});
  if (!result.ok) return answer.refuse("trace link: " + result.error);
  const LineTraceState& state = result.state;
  if (request.stop) {
    log_info("line trace of link " + name + " stopped: " + std::to_string(state.datagrams) +
             " datagrams, " + std::to_string(state.bytes) + " bytes in " + state.path);
  } else {
    log_info("line trace of link " + name + " started: " + state.path + " (at most " +
             std::to_string(state.max_bytes) + " bytes)");
  }
  wire::TraceLinkReply reply;
  reply.link_name = name;
  reply.path = state.path;
  reply.writing = !request.stop;
  reply.datagrams = state.datagrams;
  reply.bytes = state.bytes;
  reply.max_bytes = state.max_bytes;
  reply.full = state.full;
  reply.write_error = state.write_error;
  answer.done(reply);
}

void ControlHandler::x25_fail(const wire::NamedLinkRequest& request,
                              ControlAnswer<wire::Empty> answer) {
  X25Adapter* adapter = services_.x25();
  if (adapter == nullptr || !adapter->fail(request.link_name)) {
    return answer.refuse("x25 fail: no X.25 link " + request.link_name + " on this node");
  }
  answer.done({});
}

void ControlHandler::session_stop(const wire::SessionStopRequest& request,
                                  ControlAnswer<wire::SessionStopReply> answer) {
  const std::string& text = request.session_id;
  wire::SessionId id{};
  bool ok = text.size() == 2 * id.size() &&
            text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  for (std::size_t i = 0; ok && i < id.size(); ++i) {
    id[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  if (!ok) return answer.refuse("session stop: a session id is 16 hex digits, not " + text);
  LinkManager* links = services_.links();
  const std::size_t ended = links == nullptr ? 0 : links->deactivate_session(id);
  if (ended == 0) return answer.refuse("session stop: no session " + text + " on this node");
  log_info("session " + text + " ended by the operator");
  answer.done({static_cast<std::uint32_t>(ended)});
}

void ControlHandler::cnos(const wire::CnosRequest& request, ControlAnswer<wire::CnosReply> answer) {
  const config::NodeConfig& node = services_.engine().node();
  if (request.limit > 32767) return answer.refuse("cnos: a session limit is 0 to 32767");
  if (request.wait_ms > kMostWaitMs) return answer.refuse("cnos: wait too long");
  if (node.find_lu_by_alias(request.lu_alias) == nullptr) {
    return answer.refuse("cnos: no local LU alias " + request.lu_alias);
  }
  if (node.find_partner_by_alias(request.partner_lu_alias) == nullptr) {
    return answer.refuse("cnos: no partner LU alias " + request.partner_lu_alias);
  }
  if (!request.mode_name.empty() && node.find_mode(request.mode_name) == nullptr) {
    return answer.refuse("cnos: no mode " + request.mode_name);
  }
  if (services_.links() == nullptr) return answer.refuse("cnos: this node has no links");
  cnos_attempt(request, Clock::now() + std::chrono::milliseconds(request.wait_ms), std::move(answer));
}

// One change of limits; one that is pending or finds the partner's node not reached is asked
// again, until `until`.
void ControlHandler::cnos_attempt(const wire::CnosRequest& request, Clock::time_point until,
                                  ControlAnswer<wire::CnosReply> answer) {
  const config::NodeConfig& node = services_.engine().node();
  const config::LocalLu* lu = node.find_lu_by_alias(request.lu_alias);
  const config::PartnerLu* partner = node.find_partner_by_alias(request.partner_lu_alias);
  const FqLuName local = node.fq_name_of(lu->name);
  const std::string what = local.text() + " - " + partner->fq_name.text() +
                           (request.mode_name.empty() ? " on every mode" : " on mode " + request.mode_name);
  wire::CnosReply reply{local.text(), partner->fq_name.text(), request.mode_name, request.limit};
  services_.links()->change_limits(
      local, partner->fq_name, partner->node, request.mode_name, request.limit,
      [this, request, until, what, reply, answer](SessionPool::CnosResult result) {
        using R = SessionPool::CnosResult;
        if ((result == R::kPending || result == R::kUnreachable) && Clock::now() < until) {
          auto timer = std::make_shared<asio::steady_timer>(services_.io());
          timer->expires_after(kCnosRetryStep);
          timer->async_wait([this, timer, request, until, answer](const std::error_code& ec) {
            if (!ec) cnos_attempt(request, until, answer);
          });
          return;
        }
        switch (result) {
          case R::kOk: return answer.done(reply);
          case R::kPending: return answer.refuse("cnos: a change for " + what + " is still outstanding");
          case R::kRejected: return answer.refuse("cnos: rejected by the partner, " + what);
          case R::kUnreachable:
            return answer.refuse("cnos: the partner's node is not reached, " + what);
        }
      });
}

void ControlHandler::modes(const wire::Empty&, ControlAnswer<wire::ModesReply> answer) {
  const config::NodeConfig& node = services_.engine().node();
  const LinkManager* links = services_.links();
  const auto sessions =
      links != nullptr ? links->session_snapshots() : std::vector<SessionSnapshot>{};
  wire::ModesReply reply;
  for (const config::LocalLu& lu : node.lus) {
    const FqLuName local = node.fq_name_of(lu.name);
    for (const config::PartnerLu& partner : node.partners) {
      for (const config::Mode& mode : node.modes) {
        wire::ModeInfo info;
        info.lu_alias = lu.alias;
        info.fq_lu_name = local.text();
        info.partner_lu_alias = partner.alias;
        info.fq_partner_lu_name = partner.fq_name.text();
        info.mode_name = mode.name;
        info.session_limit =
            links != nullptr ? links->limit(local, partner.fq_name, mode.name) : mode.session_limit;
        for (const SessionSnapshot& s : sessions) {
          if (s.local_lu != local || s.partner_lu != partner.fq_name || s.mode != mode.name) continue;
          ++info.active_sessions;
          if (s.bound_here) ++info.contention_winners;
        }
        info.cnos_pending = links != nullptr && links->cnos_pending(local, partner.fq_name);
        reply.modes.push_back(std::move(info));
      }
    }
  }
  answer.done(reply);
}

void ControlHandler::tps(const wire::Empty&, ControlAnswer<wire::TpsReply> answer) {
  const config::NodeConfig& node = services_.engine().node();
  const StateStore& store = services_.store();
  const auto& started = services_.attach_manager().started_processes();
  auto describe = [&](const config::TpDefinition& definition, bool builtin) {
    wire::TpInfo info;
    info.tp_name = definition.name;
    info.start = definition.start == config::TpStart::kQueue ? "queue" : "new";
    info.command = definition.start == config::TpStart::kQueue ? std::string() : definition.command;
    info.builtin = builtin;
    for (const TpRun& run : store.tp_runs(definition.name)) {
      const auto process = started.find(static_cast<pid_t>(run.pid));
      if (run.end != TpRun::End::kRunning || process == started.end() ||
          process->second != definition.name) {
        continue;
      }
      info.instances.push_back({static_cast<std::uint32_t>(run.pid), run.partner, run.time});
    }
    return info;
  };
  wire::TpsReply reply;
  for (const config::TpDefinition& definition : node.tps)
    reply.tps.push_back(describe(definition, false));
  for (const char* name : {"TAVRIN-ECHO"}) {
    const config::TpDefinition* builtin =
        node.find_tp(name) == nullptr ? builtin_tp(name) : nullptr;
    if (builtin != nullptr) reply.tps.push_back(describe(*builtin, true));
  }
  answer.done(reply);
}

void ControlHandler::conversations(const wire::Empty&,
                                   ControlAnswer<wire::ConversationsReply> answer) {
  auto infos = NodeServices::conversation_infos(services_.engine());
  services_.other_loops_conversations(
      [answer = std::move(answer), infos = std::move(infos)](
          std::vector<wire::ConversationInfo> others) mutable {
        wire::ConversationsReply reply;
        reply.conversations = std::move(infos);
        for (auto& info : others) reply.conversations.push_back(std::move(info));
        std::sort(reply.conversations.begin(), reply.conversations.end(),
                  [](const auto& a, const auto& b) {
                    return a.conversation_id < b.conversation_id;
                  });
        answer.done(reply);
      });
}

void ControlHandler::service_start(const wire::ServiceRequest& request,
                                   ControlAnswer<wire::ServicesReply> answer) {
  ComponentServices& components = services_.components();
  const std::uint32_t number = components.number_of(request.name);
  if (number == 0) return answer.refuse("no service " + request.name);
  if (number != remote_query::kServiceKernel) {
    const std::uint32_t code = components.start(number);
    if (code != remote_query::kOk) {
      return answer.refuse(request.name + ": not started, code " + std::to_string(code));
    }
  }
  answer.done({service_infos(components)});
}

void ControlHandler::service_stop(const wire::ServiceRequest& request,
                                  ControlAnswer<wire::ServicesReply> answer) {
  ComponentServices& components = services_.components();
  const std::uint32_t number = components.number_of(request.name);
  if (number == 0) return answer.refuse("no service " + request.name);
  const std::uint32_t code =
      components.stop(number, request.now ? remote_query::kStopImmediate : remote_query::kStopNormal);
  if (code != remote_query::kOk) {
    return answer.refuse(request.name + ": not stopped, code " + std::to_string(code));
  }
  answer.done({service_infos(components)});
}

void ControlHandler::inject(const wire::FaultInfo& request, ControlAnswer<wire::FaultsReply> answer) {
  Fault fault;
  if (request.interface == "call") {
    bool found = false;
    for (std::uint16_t call = 1; call <= static_cast<std::uint16_t>(wire::CpicCall::kLast); ++call) {
      if (wire::cpic_call_name(call) == request.call_name) {
        fault.code = call;
        found = true;
      }
    }
    if (!found) return answer.refuse("inject: unknown CPI-C call " + request.call_name);
    if (request.return_code == 0) return answer.refuse("inject: say the return code (rc=N)");
    fault.is_call = true;
  } else if (request.interface == "verb") {
    if (request.opcode > 0xFFFF) return answer.refuse("inject: opcode out of range");
    if (request.primary_rc == 0 && request.secondary_rc == 0 && request.sense_data == 0) {
      return answer.refuse("inject: say the codes to answer (primary=, secondary=, sense=)");
    }
    fault.code = static_cast<std::uint16_t>(request.opcode);
  } else {
    return answer.refuse("inject: say verb=OPCODE or call=NAME");
  }
  if (request.remaining == 0 || request.remaining > 1000000) {
    return answer.refuse("inject: count out of range");
  }
  if (request.primary_rc > 0xFFFF) return answer.refuse("inject: primary code out of range");
  fault.count = request.remaining;
  fault.primary_rc = static_cast<std::uint16_t>(request.primary_rc);
  fault.secondary_rc = request.secondary_rc;
  fault.sense = request.sense_data;
  fault.return_code = request.return_code;
  fault.program = request.program;
  services_.faults().add(fault);
  // What the programs' entries would answer themselves must meet the fault now.
  services_.faults_changed();
  answer.done({fault_infos(services_.faults())});
}

void ControlHandler::inject_clear(const wire::Empty&, ControlAnswer<wire::FaultsReply> answer) {
  services_.faults().clear();
  answer.done({});
}

void ControlHandler::faults(const wire::Empty&, ControlAnswer<wire::FaultsReply> answer) {
  answer.done({fault_infos(services_.faults())});
}

void ControlHandler::display(const wire::DisplayRequest& request,
                             ControlAnswer<wire::DisplayReply> answer) {
  std::vector<std::uint32_t> numbers = request.sections;
  if (numbers.empty()) numbers = {0, 1, 4, 5, 8};
  const display::DisplayState& state = services_.verbs().display_state();
  wire::DisplayReply reply;
  for (const std::uint32_t n : numbers) {
    if (n > display::kLastSection) return answer.refuse("display: bad section " + std::to_string(n));
    const auto section = display::build_section(n, state);
    if (!section) return answer.refuse("display: this node has no section " + std::to_string(n));
    wire::DisplaySection out{n, section->header};
    for (const auto& entry : section->entries) out.bytes.insert(out.bytes.end(), entry.begin(), entry.end());
    reply.sections.push_back(std::move(out));
  }
  answer.done(reply);
}

void ControlHandler::side_info_list(const wire::Empty&, ControlAnswer<wire::SideInfoReply> answer) {
  wire::SideInfoReply reply;
  for (const auto& e : services_.store().all_side_info()) {
    reply.entries.push_back({e.sym_dest_name, e.partner_lu, e.mode, e.tp_name});
  }
  answer.done(reply);
}

// The limits of the side-information entry's fields (tavrin/cpic/side_info_entry.h): a name
// of 1 to 8 characters, a fully qualified partner LU name of at most 17, a mode name of at most 8
// and a TP name of 1 to 64, printable and without blanks.
void ControlHandler::side_info_define(const wire::SideInfo& request, ControlAnswer<wire::Empty> answer) {
  auto plain = [](const std::string& text, std::size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
  };
  if (!plain(request.sym_dest_name, 8)) {
    return answer.refuse("sideinfo define: a destination name has 1 to 8 characters, no blank");
  }
  if (!plain(request.fq_partner_lu_name, 17) || request.fq_partner_lu_name.find('.') == std::string::npos) {
    return answer.refuse("sideinfo define: the partner LU is NETID.LUNAME, 17 characters at most");
  }
  if (!plain(request.mode_name, 8)) {
    return answer.refuse("sideinfo define: a mode name has 1 to 8 characters, no blank");
  }
  if (!plain(request.tp_name, 64)) {
    return answer.refuse("sideinfo define: a TP name has 1 to 64 characters, no blank");
  }
  StoredSideInfo info;
  info.sym_dest_name = request.sym_dest_name;
  info.partner_lu = request.fq_partner_lu_name;
  info.mode = request.mode_name;
  info.tp_name = request.tp_name;
  if (!services_.store().define_side_info(info)) {
    return answer.refuse("sideinfo define: the node could not store it (see its log)");
  }
  log_info("side information " + info.sym_dest_name + " defined by the operator");
  answer.done({});
}

void ControlHandler::side_info_delete(const wire::SideInfoDeleteRequest& request,
                                      ControlAnswer<wire::Empty> answer) {
  switch (services_.store().delete_side_info(request.sym_dest_name)) {
    case StateStore::Deleted::kDeleted:
      log_info("side information " + request.sym_dest_name + " deleted by the operator");
      return answer.done({});
    case StateStore::Deleted::kNotFound:
      return answer.refuse("sideinfo delete: no side information " + request.sym_dest_name);
    case StateStore::Deleted::kFailed:
      return answer.refuse("sideinfo delete: the node could not delete it (see its log)");
  }
}

void ControlHandler::log(const wire::LogRequest& request, ControlAnswer<wire::LogReply> answer) {
  std::vector<LogEntry> entries = services_.store().log_entries(0);
  if (request.since != 0) {
    std::erase_if(entries, [&](const LogEntry& e) { return e.time < request.since; });
  }
  if (request.count != 0 && entries.size() > request.count) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(request.count));
  }
  // The entries go in batches, each a reply of the stream, so that no reply nears the frame
  // limit however long the log is.
  wire::LogReply batch;
  for (const LogEntry& e : entries) {
    batch.entries.push_back(log_info_of(e));
    if (batch.entries.size() == wire::kControlBatch) {
      if (!answer.part(batch)) return;
      batch.entries.clear();
    }
  }
  if (!request.follow) return answer.done(batch);
  if (!batch.entries.empty() && !answer.part(batch)) return;
  followers_->readers.add(std::move(answer), request);
}

void ControlHandler::log_written(const LogEntry& entry) {
  if (followers_->readers.empty()) return;
  wire::LogReply reply;
  reply.entries.push_back(log_info_of(entry));
  followers_->readers.feed(std::move(reply), [](const wire::LogRequest&) { return true; });
}

void ControlHandler::trace(const wire::TraceRequest& request,
                           ControlAnswer<wire::TraceReply> answer) {
  services_.tracer().add(std::move(answer), request);
}

void ControlHandler::tp_runs(const wire::TpRunsRequest& request,
                             ControlAnswer<wire::TpRunsReply> answer) {
  const config::NodeConfig& node = services_.engine().node();
  if (request.tp_name.empty()) return answer.refuse("tpruns: say a TP name");
  const auto file_name = tp_log_file_name(request.tp_name);
  const auto runs = file_name ? services_.store().tp_runs(request.tp_name) : std::vector<TpRun>{};
  if (runs.empty()) {
    return answer.refuse("no run of " + request.tp_name + " is recorded on node " + node.name);
  }
  wire::TpRunsReply reply;
  reply.log_path = node.state_dir + "/" + *file_name;
  for (const TpRun& run : runs) {
    reply.runs.push_back({run.time, static_cast<std::uint32_t>(run.pid), run.partner,
                          static_cast<std::uint64_t>(run.log_offset), run_end_word(run.end),
                          run.exit_code, run.log_file});
  }
  answer.done(reply);
}

}  // namespace tavrin::node
