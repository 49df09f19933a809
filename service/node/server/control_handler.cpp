/*
 * Carries out the operator's commands and answers each with a text and a status, 0 for success and
 * 1 for failure. handle sends cnos to a method of its own, because its result comes through a
 * callback from the links; the others go to handle_now, which compares the command with one name
 * after another and returns the reply directly. Both paths end in done, which gets the reply and a
 * flag that only the stop command sets. The work itself is done by the parts reached through
 * services_.
 */
#include "control_handler.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "display/section_builder.h"
#include "server/node_services.h"
#include "server/tp_runs_command.h"
#include "x25/x25_adapter.h"
#include "log/startup_report.h"
#include "tavrin/remote_query.h"
#include "wire/cpic_calls.h"

namespace tavrin::node {
namespace {

// Base 0 lets the prefix choose the base: 16, 0x10 and 020 all give sixteen. The whole text must
// be used up, so 12x is refused. A number too large for 64 bits comes back as the largest value,
// which callers with an upper limit then refuse.
bool parse_number(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

// The program name tavrinctl says hello with: its own connection is not one of the node's
// processes.
constexpr const char* kOperatorTool = "tavrinctl";

wire::ControlReply failure(const std::string& text) { return {1, text + "\n"}; }

// The fault is added only after every argument has been accepted, so a bad one leaves the injector
// as it was. Arguments may come in any order: verb=0x10 count=2 gives code 16 and count 2. If both
// verb and call are given, the later one decides.
wire::ControlReply inject(FaultInjector& faults, const std::vector<std::string>& arguments) {
  Fault fault;
  bool named = false;
  for (const auto& argument : arguments) {
    const auto equals = argument.find('=');
    if (equals == std::string::npos) return failure("inject: expected key=value, got " + argument);
    // Only the first equals sign separates, so a value may contain further ones.
    const std::string key = argument.substr(0, equals);
    const std::string value = argument.substr(equals + 1);
    std::uint64_t number = 0;
    // Program and call carry text, so they are handled before the number check below, which would
    // refuse them.
    if (key == "program") {
      fault.program = value;
      continue;
    }
    if (key == "call") {
      bool found = false;
      // There is no table from names to codes, so the codes from 1 to kLast are walked and their
      // names compared; the match is exact, including case.
      for (std::uint16_t call = 1; call <= static_cast<std::uint16_t>(wire::CpicCall::kLast); ++call) {
        if (wire::cpic_call_name(call) == value) {
          fault.is_call = true;
          fault.code = call;
          found = true;
        }
      }
      if (!found) return failure("inject: unknown CPI-C call " + value);
      named = true;
      continue;
    }
    if (key == "rc" && !value.empty() && (value[0] == '-' || std::isdigit(static_cast<unsigned char>(value[0])))) {
      fault.return_code = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 0));
      continue;
    }
    if (!parse_number(value, number)) return failure("inject: bad number in " + argument);
    if (key == "verb") {
      // Checked before the cast to 16 bits, which would otherwise turn 0x10001 into opcode 1.
      if (number > 0xFFFF) return failure("inject: opcode out of range");
      fault.is_call = false;
      fault.code = static_cast<std::uint16_t>(number);
      named = true;
    } else if (key == "count") {
      if (number == 0 || number > 1000000) return failure("inject: count out of range");
      fault.count = static_cast<std::uint32_t>(number);
    } else if (key == "primary") {
      fault.primary_rc = static_cast<std::uint16_t>(number);
    } else if (key == "secondary") {
      fault.secondary_rc = static_cast<std::uint32_t>(number);
    } else if (key == "sense") {
      fault.sense = static_cast<std::uint32_t>(number);
    } else {
      return failure("inject: unknown key " + key);
    }
  }
  // Program, count or return codes alone do not say which verb or call the fault is for.
  if (!named) return failure("inject: say verb=OPCODE or call=NAME");
  faults.add(fault);
  return {0, faults.describe()};
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Room for two digits and the terminating zero that snprintf writes. The fixed width keeps
  // leading zeros, so byte 10 becomes 0a and the text is always twice as long as the data.
  char pair[3];
  for (auto b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// The sections DISPLAY would place for the numbers asked (the node, its LUs, sessions, links and
// X.25 links when none are), one line each: the number, a tab, the section's bytes in hex, laid
// out as the DISPLAY verb lays them out (offsets count from the section's start).
wire::ControlReply display_sections(const display::DisplayState& state,
                                    const std::vector<std::string>& arguments) {
  std::vector<unsigned> numbers;
  for (const auto& argument : arguments) {
    std::uint64_t n = 0;
    // The limit is checked on the 64-bit value, before it is narrowed to unsigned.
    if (!parse_number(argument, n) || n > display::kLastSection) {
      return failure("display: bad section " + argument);
    }
    numbers.push_back(static_cast<unsigned>(n));
  }
  if (numbers.empty()) numbers = {0, 1, 4, 5, 8};
  std::string text;
  for (const unsigned n : numbers) {
    const auto section = display::build_section(n, state);
    // One section that cannot be built fails the whole command; the text gathered for earlier
    // numbers is discarded.
    if (!section) return failure("display: this node has no section " + std::to_string(n));
    std::vector<std::uint8_t> bytes = section->header;
    // The entries follow the header without gaps, in their order: a header of 4 bytes and two
    // entries of 3 give 10 bytes, or 20 hex digits.
    for (const auto& entry : section->entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
    text += std::to_string(n) + "\t" + hex(bytes) + "\n";
  }
  return {0, text};
}

}  // namespace

void ControlHandler::handle(const wire::ControlRequest& request, Done done) {
  if (request.command == "cnos") return cnos(request.arguments, std::move(done));
  bool stop = false;
  // For every command but cnos, done has been called by the time handle returns.
  wire::ControlReply reply = handle_now(request, stop);
  done(std::move(reply), stop);
}

wire::ControlReply ControlHandler::link_start(const std::vector<std::string>& arguments) {
  LinkManager* links = services_.links();
  if (arguments.size() != 1) return failure("link start: say a link name or --all");
  if (links == nullptr) return failure("link start: this node has no links");
  std::vector<std::string> names = {arguments[0]};
  // The names come from the links themselves here, so the loop serves one name and all alike. On a
  // node whose list is empty the command succeeds with an empty text.
  if (arguments[0] == "--all") names = links->link_names();
  std::string text;
  for (const auto& name : names) {
    if (!links->start_link(name)) return failure("link start: no link " + name + " on this node");
    text += "link " + name + " started\n";
  }
  return {0, text};
}

void ControlHandler::cnos(const std::vector<std::string>& arguments, Done done) {
  const NodeConfig& node = services_.engine().node();
  LinkManager* links = services_.links();
  std::uint64_t limit = 0;
  // The limit is the last argument in both forms, and the mode is the third only when there are
  // four. The count is tested first, so back() is not called on an empty list.
  if ((arguments.size() != 3 && arguments.size() != 4) ||
      !parse_number(arguments.back(), limit) || limit > 32767) {
    return done(failure("cnos: expected LU PARTNER [MODE] LIMIT (0-32767)"), false);
  }
  const LocalLu* lu = node.find_lu_by_alias(arguments[0]);
  if (lu == nullptr) return done(failure("cnos: no local LU alias " + arguments[0]), false);
  const PartnerLu* partner = node.find_partner_by_alias(arguments[1]);
  if (partner == nullptr) return done(failure("cnos: no partner LU alias " + arguments[1]), false);
  const std::string mode = arguments.size() == 4 ? arguments[2] : std::string();
  // An empty mode stands for every mode and is not looked up; an empty third argument has the same
  // effect as leaving it out.
  if (!mode.empty() && node.find_mode(mode) == nullptr) {
    return done(failure("cnos: no mode " + mode), false);
  }
  if (links == nullptr) return done(failure("cnos: this node has no links"), false);
  const std::string what = node.network_id + "." + lu->name + " - " + partner->fq_name +
                           (mode.empty() ? " on every mode" : " on mode " + mode);
  // The outcome may arrive after this method has returned, so the callback holds its own copies of
  // done, what and limit; a reference to these locals would dangle.
  links->change_limits(node.network_id + "." + lu->name, partner->fq_name, partner->node, mode,
                       static_cast<std::uint32_t>(limit),
                       [done, what, limit](SessionPool::CnosResult result) {
                         using R = SessionPool::CnosResult;
                         switch (result) {
                           case R::kOk:
                             return done({0, "session limit " + std::to_string(limit) + " " +
                                                 what + "\n"},
                                         false);
                           case R::kPending:
                             return done(failure("cnos: a change for " + what +
                                                 " is still outstanding"),
                                         false);
                           case R::kRejected:
                             return done(failure("cnos: rejected by the partner, " + what), false);
                           case R::kUnreachable:
                             return done(failure("cnos: the partner's node is not reached, " + what),
                                         false);
                         }
                       });
}

wire::ControlReply ControlHandler::handle_now(const wire::ControlRequest& request, bool& stop) {
  const std::string& command = request.command;
  FaultInjector& faults = services_.faults();
  StateStore& store = services_.store();
  stop = false;
  if (command == "status") {
    std::string x25;
    // The line appears only on a node that has an X.25 adapter.
    if (services_.x25() != nullptr) {
      x25 = "programs waiting for X.25 events: " +
            std::to_string(services_.x25()->event_waiters()) + "\n";
    }
    return {0, services_.engine().describe(kOperatorTool) + services_.link_status() + x25 +
                   services_.components().describe() + "faults: " + faults.describe()};
  }
  if (command == "service-start" || command == "service-stop") {
    // service-start NAME; service-stop NAME [now]
    const auto& args = request.arguments;
    const bool stop_now = args.size() == 2 && args[1] == "now";
    // Only a stop takes a second word, and that word must be now: service-stop APPC now passes,
    // while service-start APPC now and service-stop APPC later are refused.
    if (args.empty() || args.size() > 2 || (args.size() == 2 && !stop_now) ||
        (command == "service-start" && args.size() != 1)) {
      return failure(command + ": say NAME" + (command == "service-stop" ? " [now]" : ""));
    }
    ComponentServices& components = services_.components();
    const std::uint32_t number = components.number_of(args[0]);
    if (number == 0) return failure("no service " + args[0]);
    // Answered without calling start, since the kernel is the node that is giving this reply.
    if (command == "service-start" && number == remote_query::kServiceKernel) {
      return {0, "the kernel runs\n"};
    }
    const std::uint32_t code =
        command == "service-start"
            ? components.start(number)
            : components.stop(number, stop_now ? remote_query::kStopImmediate : remote_query::kStopNormal);
    // Every code but kOk counts as failure, including kInTransition, the answer to most orders
    // while the kernel is stopping.
    if (code != remote_query::kOk) {
      return failure(args[0] + ": " + (command == "service-start" ? "not started" : "not stopped") +
                     ", code " + std::to_string(code));
    }
    return {0, components.describe()};
  }
  if (command == "startup") {
    std::string text;
    for (const auto& problem : startup_problems()) text += problem.what + "\t" + problem.why + "\n";
    return {0, text};
  }
  if (command == "stop") {
    // Nothing is stopped here; the flag travels with the reply to done, and acting on it is left
    // to whoever supplied done.
    stop = true;
    return {0, "stopping\n"};
  }
  if (command == "am-start") {
    services_.attach_manager().start();
    return {0, "attach manager started\n"};
  }
  if (command == "am-stop") {
    // No mode is passed here, whereas service-stop ATTACH chooses between kAfterWork and kAtOnce.
    services_.attach_manager().stop();
    return {0, "attach manager stopped\n"};
  }
  if (command == "link-start") return link_start(request.arguments);
  if (command == "tpruns") return tp_runs_reply(services_.engine().node(), store, request.arguments);
  if (command == "x25-fail") {
    X25Adapter* adapter = services_.x25();
    if (request.arguments.size() != 1) return failure("x25 fail: say a link name");
    // A node without an adapter and an unknown link get the same answer; the null test must come
    // first, as fail is called through the pointer.
    if (adapter == nullptr || !adapter->fail(request.arguments[0])) {
      return failure("x25 fail: no X.25 link " + request.arguments[0] + " on this node");
    }
    return {0, "X.25 link " + request.arguments[0] + " failed\n"};
  }
  if (command == "display") {
    return display_sections(services_.verbs().display_state(), request.arguments);
  }
  if (command == "inject") {
    wire::ControlReply reply = inject(faults, request.arguments);
    // A refused inject has added no fault, so there is nothing to announce.
    if (reply.status == 0) {
      // What the programs' entries would answer themselves must meet the fault now.
      services_.verbs().records_ahead().faults_changed();
      services_.calls().records_ahead().faults_changed();
    }
    return reply;
  }
  if (command == "inject-clear") {
    faults.clear();
    return {0, "faults cleared\n"};
  }
  if (command == "faults") return {0, faults.describe()};
  if (command == "sideinfo") {
    std::ostringstream out;
    for (const auto& e : store.all_side_info()) {
      out << e.sym_dest_name << "\t" << e.partner_lu << "\t" << e.mode << "\t" << e.tp_name << "\n";
    }
    return {0, out.str()};
  }
  if (command == "log") {
    // Without an argument the store is asked with 0, and what that means is up to log_entries.
    std::uint64_t limit = 0;
    if (!request.arguments.empty() && !parse_number(request.arguments[0], limit)) {
      return failure("log: bad count " + request.arguments[0]);
    }
    std::ostringstream out;
    for (const auto& e : store.log_entries(static_cast<std::size_t>(limit))) {
      // The cast makes the action print as a number. The inserts are raw bytes, written in hex so
      // that a tab or newline among them cannot break the line into wrong fields.
      out << e.time << "\t" << e.origin << "\t" << e.message_file << "\t" << e.message_number
          << "\t" << static_cast<int>(e.action) << "\t" << hex(e.inserts) << "\n";
    }
    return {0, out.str()};
  }
  // Reached only when no name matched, since each branch above returns; a new command must be
  // tested before this.
  return failure("unknown command " + command);
}

}  // namespace tavrin::node
