// tavrinctl trace: streams the verbs and calls a node performs for programs, as they are answered,
// until it is interrupted (or the node goes). Readable, a line for each, or --json, a JSON object
// a line (docs/tavrinctl-json.md). Data shows as its length, its first bytes in hex and those
// bytes read as EBCDIC and as ASCII; what a slow reader lost is shown as "N events dropped".

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "commands.h"
#include "control_client.h"
#include "json_fields.h"
#include "tavrin/code_meanings.h"
#include "tavrin/codepage.h"
#include "wire/hex_text.h"

namespace tavrin::ctl {
namespace {

using wire::ControlCommand;
namespace mn = tavrin::meanings;

// Serves both forms, as the JSON note field and in brackets on the readable header line, so it
// holds no line break.
constexpr const char* kHeaderNote =
    "while traced, a program's calls all reach the node, set and extract calls and sends and "
    "receives its entries would answer in its own process included, so it runs slower; a "
    "receive answered from data the node had sent ahead says answered_from=records sent ahead "
    "and shows not that data; what it did before the trace began is not shown";

// The bytes as text, a dot for each that does not show.
std::string preview_text(const std::vector<std::uint8_t>& bytes, bool ebcdic) {
  // Exactly one character comes out for each byte, so the EBCDIC and ASCII readings line up: 0xC1
  // is A in the first and a dot in the second. Control bytes become dots too, so data cannot break
  // an event's line or move the cursor.
  std::string out;
  for (std::uint8_t b : bytes) {
    const std::uint8_t c = ebcdic ? codepage::to_host(b) : b;
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return out;
}

Json data_json(const wire::TraceData& data) {
  return {{"length", data.length},
          {"masked", data.masked},
          {"hex", wire::hex_text(data.preview)},
          {"ebcdic", preview_text(data.preview, true)},
          {"ascii", preview_text(data.preview, false)}};
}

// The result brings its own leading space and is empty when there is no data, so event_line can
// append it without a check. Masked data shows its length alone.
std::string data_text(const char* what, const wire::TraceData& data) {
  if (data.length == 0) return "";
  std::string out = std::string(" ") + what + "=" + std::to_string(data.length);
  if (data.masked) return out + " (masked)";
  out += " " + wire::hex_text(data.preview) + (data.preview.size() < data.length ? "..." : "");
  out +=
      " e'" + preview_text(data.preview, true) + "' a'" + preview_text(data.preview, false) + "'";
  return out;
}

// Takes a table of any row type with code and name, and returns the first match. A code without a
// row gives nullptr, for which codes_text puts a general word.
const char* name_in(const auto& table, std::uint32_t code) {
  for (const auto& row : table) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

// CPI-C calls show one return code in decimal; others show a primary and a secondary one in hex.
// Without a name, CPI-C code 9999 reads "rc (9999)", and primary 3 with secondary 24 reads
// "primary 0003 00000018".
std::string codes_text(const wire::TraceEvent& e) {
  char text[64];
  if (e.interface == "CPI-C") {
    const char* name = name_in(mn::kCpic, static_cast<std::uint32_t>(e.return_code));
    std::snprintf(text, sizeof text, "%s (%d)", name != nullptr ? name : "rc", e.return_code);
  } else {
    const char* name = name_in(mn::kPrimary, e.primary_rc);
    std::snprintf(text, sizeof text, "%s %04X %08X", name != nullptr ? name : "primary",
                  e.primary_rc, e.secondary_rc);
  }
  return text;
}

std::string clock_text(std::int64_t unix_us) {
  const std::time_t seconds = static_cast<std::time_t>(unix_us / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // Padding to six digits keeps the fraction right: 5000042 microseconds is 5 seconds and .000042,
  // not .42.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long long>(unix_us % 1000000));
  return text;
}

// One line: time, program[pid], the call, the conversation, its parameters and data, its codes,
// the state before -> after, and how long the node took.
std::string event_line(const wire::TraceEvent& e) {
  std::string line =
      clock_text(e.unix_time_us) + " " + e.program + "[" + std::to_string(e.pid) + "] " + e.call;
  if (e.conversation_id != 0) line += " conv " + std::to_string(e.conversation_id);
  if (e.behind) line += " (written behind)";
  for (const auto& p : e.parameters) line += " " + p.name + "=" + p.value;
  line += data_text("in", e.data_in) + data_text("out", e.data_out);
  line += " -> " + codes_text(e);
  if (!e.state_before.empty() || !e.state_after.empty()) {
    line += " [" + (e.state_before.empty() ? std::string("-") : e.state_before) + " -> " +
            (e.state_after.empty() ? std::string("-") : e.state_after) + "]";
  }
  return line + " " + std::to_string(e.duration_us) + "us";
}

Json event_json(const wire::TraceEvent& e) {
  // The general conversion has to come first: the three fields set below replace whatever it put
  // there for parameters and data.
  Json out = to_json(e);
  Json parameters = Json::object();
  for (const auto& p : e.parameters) parameters[p.name] = json_text(p.value);
  out["parameters"] = parameters;
  out["data_in"] = data_json(e.data_in);
  out["data_out"] = data_json(e.data_out);
  return out;
}

}  // namespace

int command_trace(const Options& options) {
  if (!options.words.empty()) return usage_error("trace: takes no words, only options");
  wire::TraceRequest request;
  request.program = options.program;
  if (!options.pid.empty()) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(options.pid.c_str(), &end, 10);
    // strtoul alone would take a sign or leading spaces, so the digits are checked as well. 0 is
    // refused because a request.pid of 0 stands for no process filter, and larger numbers would
    // lose their upper bits in the 32-bit field.
    if (options.pid.find_first_not_of("0123456789") != std::string::npos || pid == 0 ||
        pid > 0xFFFFFFFFul) {
      return usage_error("trace: --pid takes a process id, not " + options.pid);
    }
    request.pid = static_cast<std::uint32_t>(pid);
  }
  if (!request.program.empty() && request.pid != 0) {
    return usage_error("trace: give --program or --pid, not both");
  }
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  const std::string whom = request.pid != 0           ? "process " + std::to_string(request.pid)
                           : !request.program.empty() ? request.program
                                                      : std::string("every program");
  bool first = true;
  // Captures locals by reference, which stay alive because ask_stream is called from this same
  // function. The header waits for the first reply, so a trace that gets none prints no header.
  auto each = [&](const wire::TraceReply& reply) {
    if (first) {
      first = false;
      if (options.json) {
        print_json(Json{{"trace_of", node},
                        {"program", json_text(request.program)},
                        {"pid", request.pid},
                        {"note", kHeaderNote}});
      } else {
        std::printf("tracing %s on node %s (%s)\n", whom.c_str(), node.c_str(), kHeaderNote);
      }
    }
    if (reply.dropped != 0) {
      if (options.json) {
        print_json(Json{{"trace_of", node}, {"dropped", reply.dropped}});
      } else {
        std::printf("%llu events dropped\n", static_cast<unsigned long long>(reply.dropped));
      }
    }
    for (const auto& event : reply.events) {
      if (options.json) {
        print_json(Json{{"trace_of", node}, {"event", event_json(event)}});
      } else {
        std::printf("%s\n", event_line(event).c_str());
      }
    }
    // Into a pipe or file stdout is normally block-buffered; without the flush, events would sit
    // there until the buffer filled.
    std::fflush(stdout);
    return true;
  };
  if (!answered(node, ask_stream<ControlCommand::kTrace>(node, request, each))) return kExitFailed;
  // A trace has no successful end of its own: even a stream that closes in good order returns
  // kExitFailed. The message goes to standard error, so --json output holds only JSON.
  std::fprintf(stderr, "tavrinctl: node %s ended the connection\n", node.c_str());
  return kExitFailed;
}

}  // namespace tavrin::ctl
