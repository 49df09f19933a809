/*
 * Reads the node's status text into a NodeStatus and writes that as JSON, or wraps the raw text
 * for people. parse_node_status offers a line to several readers in turn; a reader that returns
 * false has left the status unchanged. The order of lines carries meaning: a session line names no
 * link and belongs to the link line read last, and everything after the faults line is taken as a
 * fault. A line that no reader takes is kept in other_lines, so new wording from a node still
 * reaches the JSON.
 */
#include "status_report.h"

#include <regex>
#include <sstream>

#include "text_layout.h"

namespace tavrin::ctl {
namespace {

constexpr const char* kNoFaults = "no faults injected";
constexpr const char* kFaultsPrefix = "faults: ";

// The patterns let only digits through, so this fails just for a number beyond 64 bits. The -1
// then shows as null for the counts that write_status_json writes with its `count` helper.
std::int64_t number_of(const std::string& digits) {
  try {
    return std::stoll(digits);
  } catch (...) {
    return -1;
  }
}

// "label: N" lines, and the "a: N, b: N" line of process counts.
struct CountLine {
  // Ties a label in the node's text to the NodeStatus member it fills, so read_counts needs no
  // branch for each label.
  const char* label;
  std::int64_t NodeStatus::*field;
};

// Labels are compared whole and with case, so they must equal the node's wording. A new count
// needs a row here and a line in write_status_json.
constexpr CountLine kCounts[] = {
    {"processes", &NodeStatus::processes},
    {"transaction programs", &NodeStatus::transaction_programs},
    {"conversation ends", &NodeStatus::conversation_ends},
    {"conversations waiting for a started program", &NodeStatus::conversations_waiting_for_start},
    {"conversations queued for a program started by hand", &NodeStatus::conversations_queued},
    {"programs waiting for a conversation", &NodeStatus::programs_waiting_for_conversation},
    {"programs waiting for X.25 events", &NodeStatus::x25_event_waiters},
};

// Reads every "label: N" of the line, separated by ", "; false when any part is no count.
bool read_counts(const std::string& line, NodeStatus& status) {
  static const std::regex kPart(R"(^([a-zA-Z0-9. ]+): (\d+)$)");
  // Values wait here until the whole line is understood. In "processes: 3, colours: 2" the first
  // part is known and the second is not, so the function returns false and `processes` keeps its
  // old value.
  std::vector<std::pair<std::int64_t NodeStatus::*, std::int64_t>> found;
  std::size_t start = 0;
  // The <= makes an empty part after a final ", " count as a part, and the pattern then refuses
  // the line. After a proper last part `start` is two past the end, which stops the loop.
  while (start <= line.size()) {
    std::size_t end = line.find(", ", start);
    if (end == std::string::npos) end = line.size();
    const std::string part = line.substr(start, end - start);
    std::smatch m;
    if (!std::regex_match(part, m, kPart)) return false;
    bool known = false;
    for (const auto& count : kCounts) {
      if (m[1] == count.label) {
        found.emplace_back(count.field, number_of(m[2]));
        known = true;
      }
    }
    if (!known) return false;
    start = end + 2;
  }
  for (const auto& [field, value] : found) status.*field = value;
  return !found.empty();
}

bool read_link(const std::string& line, NodeStatus& status) {
  // The state is matched greedily, so it may contain commas and brackets of its own; only the two
  // counts at the end of the line are split off.
  static const std::regex kLink(R"(^link (\S+) to (\S+): (.*), (\d+) sessions, (\d+) conversations$)");
  std::smatch m;
  if (!std::regex_match(line, m, kLink)) return false;
  LinkStatus link;
  link.link_name = m[1].str();
  link.partner_node = m[2].str();
  std::string state = m[3].str();
  const std::string encrypted = " (encrypted)";
  // The encryption mark stands last, so it must come off before the detail is looked for. "down
  // (retry) (encrypted)" first becomes "down (retry)" with encrypted set.
  if (state.size() > encrypted.size() &&
      state.compare(state.size() - encrypted.size(), encrypted.size(), encrypted) == 0) {
    link.encrypted = true;
    state.resize(state.size() - encrypted.size());
  }
  const std::size_t open = state.find(" (");
  if (open != std::string::npos && state.back() == ')') {
    // In "down (retry)" the bracket's blank is at 4 and the size is 12, so the detail starts at 6
    // and has 12 - 4 - 3 = 5 characters: "retry". The 3 stands for the blank and both brackets.
    link.state_detail = state.substr(open + 2, state.size() - open - 3);
    state.resize(open);
  }
  link.state = state;
  link.session_count = number_of(m[4]);
  link.conversation_count = number_of(m[5]);
  status.links.push_back(std::move(link));
  return true;
}

bool read_session(const std::string& line, NodeStatus& status) {
  // The two leading blanks are part of the form, so a line that has lost its indentation does not
  // match.
  static const std::regex kSession(
      R"(^  session (\S+) (\S+) - (\S+) (\S+), (bound here|bound by the partner), (in use|free), )"
      R"(RU (\d+), pacing (\d+), (\d+) conversations, (\d+) bytes sent, (\d+) received$)");
  std::smatch m;
  // A session before any link has nowhere to go. The empty test also comes first because
  // links.back() below needs an entry.
  if (status.links.empty() || !std::regex_match(line, m, kSession)) return false;
  SessionStatus s;
  s.session_id = m[1].str();
  s.lu = m[2].str();
  s.partner_lu = m[3].str();
  s.mode_name = m[4].str();
  s.bound_here = m[5] == "bound here";
  s.in_use = m[6] == "in use";
  s.ru_size = number_of(m[7]);
  s.pacing = number_of(m[8]);
  s.conversations = number_of(m[9]);
  s.bytes_sent = number_of(m[10]);
  s.bytes_received = number_of(m[11]);
  status.links.back().sessions.push_back(std::move(s));
  return true;
}

bool read_service(const std::string& line, NodeStatus& status) {
  // The state is the rest of the line and may contain blanks, but a service line without one does
  // not match.
  static const std::regex kService(R"(^service (\S+) \((\d+)\): (.+)$)");
  std::smatch m;
  if (!std::regex_match(line, m, kService)) return false;
  status.services.push_back({m[1].str(), number_of(m[2]), m[3].str()});
  return true;
}

bool read_node(const std::string& line, NodeStatus& status) {
  static const std::regex kNode(R"(^node (\S+) \((\S+)\)$)");
  std::smatch m;
  if (!std::regex_match(line, m, kNode)) return false;
  status.node_name = m[1].str();
  status.network_id = m[2].str();
  return true;
}

bool read_attach_manager(const std::string& line, NodeStatus& status) {
  const std::string label = "attach manager: ";
  // rfind from position 0 can match only at the start, so this is a prefix test. An empty rest is
  // accepted and stored as an empty text.
  if (line.rfind(label, 0) != 0) return false;
  status.attach_manager = line.substr(label.size());
  return true;
}

}  // namespace

NodeStatus parse_node_status(const std::string& text) {
  NodeStatus status;
  std::istringstream in(text);
  bool in_faults = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (in_faults) {
      // There is no way back from the fault list, so even a line that looks like a link or a
      // service is stored as a fault once it has begun.
      status.faults.push_back(line);
      continue;
    }
    if (line.rfind(kFaultsPrefix, 0) == 0) {
      in_faults = true;
      const std::string first = line.substr(std::string(kFaultsPrefix).size());
      // The first fault stands on the same line as the prefix. The words for "none" are not
      // stored, so an empty list means no faults.
      if (first != kNoFaults) status.faults.push_back(first);
      continue;
    }
    // The || stops at the first reader that takes the line, so a line is stored once.
    if (read_node(line, status) || read_counts(line, status) || read_attach_manager(line, status) ||
        read_link(line, status) || read_session(line, status) || read_service(line, status)) {
      continue;
    }
    status.other_lines.push_back(line);
  }
  return status;
}

// Works on the raw text without parsing, so lines the readers do not know are shown like the
// others. Continued pieces are indented deeper than the line they belong to.
std::string status_text(const std::string& node_text) {
  std::string out;
  std::istringstream in(node_text);
  for (std::string line; std::getline(in, line);) {
    for (const auto& piece : wrap_line("  " + line, "      ")) out += piece + "\n";
  }
  return out;
}

// Adds its fields to an object the caller has opened and must close. The node's name is not among
// them, so a caller that wants it has to write it.
void write_status_json(const NodeStatus& status, JsonWriter& json) {
  // A negative value stands for a count that is not known and becomes null, so it cannot be
  // mistaken for a real 0.
  auto count = [&json](const char* name, std::int64_t value) {
    json.key(name);
    if (value >= 0) {
      json.number(value);
    } else {
      json.null();
    }
  };
  json.field("network_id", status.network_id);
  count("processes", status.processes);
  count("transaction_programs", status.transaction_programs);
  count("conversation_ends", status.conversation_ends);
  json.field("attach_manager", status.attach_manager);
  count("conversations_waiting_for_start", status.conversations_waiting_for_start);
  count("conversations_queued", status.conversations_queued);
  count("programs_waiting_for_conversation", status.programs_waiting_for_conversation);
  count("x25_event_waiters", status.x25_event_waiters);
  json.key("links").begin_array();
  for (const auto& link : status.links) {
    json.begin_object()
        .field("link_name", link.link_name)
        .field("partner_node", link.partner_node)
        .field("state", link.state)
        .field("state_detail", link.state_detail)
        .bool_field("encrypted", link.encrypted)
        .number_field("session_count", link.session_count)
        .number_field("conversation_count", link.conversation_count);
    // Sessions are nested in their link, as parse_node_status stored them. A link without sessions
    // still gets an empty array, so the key is always present.
    json.key("sessions").begin_array();
    for (const auto& s : link.sessions) {
      json.begin_object()
          .field("session_id", s.session_id)
          .field("lu", s.lu)
          .field("partner_lu", s.partner_lu)
          .field("mode_name", s.mode_name)
          .bool_field("bound_here", s.bound_here)
          .bool_field("in_use", s.in_use)
          .number_field("ru_size", s.ru_size)
          .number_field("pacing", s.pacing)
          .number_field("conversations", s.conversations)
          .number_field("bytes_sent", s.bytes_sent)
          .number_field("bytes_received", s.bytes_received)
          .end_object();
    }
    json.end_array().end_object();
  }
  json.end_array();
  json.key("services").begin_array();
  for (const auto& service : status.services) {
    json.begin_object()
        .field("name", service.name)
        .number_field("number", service.number)
        .field("state", service.state)
        .end_object();
  }
  json.end_array();
  json.key("faults").begin_array();
  for (const auto& fault : status.faults) json.string(fault);
  json.end_array();
  // Passes on the lines that were not understood, so a program reading the JSON can see that
  // something was left over.
  json.key("other_lines").begin_array();
  for (const auto& line : status.other_lines) json.string(line);
  json.end_array();
}

}  // namespace tavrin::ctl
