/*
 * Turns a node's typed status reply into text or JSON without input or output of its own.
 * status_lines decides the wording and order, using the small helpers for node names, link states
 * and faults, and status_text adds indentation and wrapping on top of it. The JSON functions go
 * straight to to_json and do not share that wording, so changing a text line leaves the JSON as it
 * was.
 */
#include "status_report.h"

#include <cstdio>

#include "text_layout.h"

namespace tavrin::ctl {

std::string short_node_name(const std::string& fq_name, const std::string& network_id) {
  // The dot belongs to the prefix, so with network NETA the name NETA.N1 becomes N1, while
  // NETAB.N1 stays whole.
  const std::string prefix = network_id + ".";
  return fq_name.rfind(prefix, 0) == 0 ? fq_name.substr(prefix.size()) : fq_name;
}

std::string link_state_text(const wire::LinkInfo& link) {
  return link.state_detail.empty() ? link.state : link.state + " (" + link.state_detail + ")";
}

std::string fault_text(const wire::FaultInfo& f) {
  // snprintf cuts a text that would not fit in the buffer. The program name is added to the string
  // afterwards, so it is not subject to that limit.
  char line[200];
  if (f.interface == "call") {
    std::snprintf(line, sizeof line, "call %s: return code %d, %u more", f.call_name.c_str(),
                  f.return_code, f.remaining);
  } else {
    // Verb codes are printed in hexadecimal at fixed width, so a primary code of 3 shows as 0003;
    // a call's return code above is decimal.
    std::snprintf(line, sizeof line, "verb %04X: primary %04X secondary %08X sense %08X, %u more",
                  f.opcode, f.primary_rc, f.secondary_rc, f.sense_data, f.remaining);
  }
  std::string text = line;
  if (!f.program.empty()) text += " (program " + f.program + ")";
  return text;
}

std::vector<std::string> status_lines(const wire::StatusReply& s) {
  std::vector<std::string> lines;
  // Counters of different integer types all go through this one generic lambda.
  auto n = [](auto value) { return std::to_string(value); };
  lines.push_back("node " + s.node_name + " (" + s.network_id + ")");
  lines.push_back("processes: " + n(s.processes) + ", transaction programs: " +
                  n(s.transaction_programs) + ", conversation ends: " + n(s.conversation_ends));
  lines.push_back("attach manager: " + s.attach_manager);
  lines.push_back("conversations waiting for a started program: " +
                  n(s.conversations_waiting_for_start));
  lines.push_back("conversations queued for a program started by hand: " +
                  n(s.conversations_queued));
  lines.push_back("programs waiting for a conversation: " + n(s.programs_waiting_for_conversation));
  for (const auto& link : s.links) {
    lines.push_back("link " + link.link_name + " to " +
                    short_node_name(link.adjacent_node_name, s.network_id) + ": " +
                    link_state_text(link) + (link.encrypted ? " (encrypted)" : "") + ", " +
                    n(link.session_count) + " sessions, " + n(link.conversation_count) +
                    " conversations");
    for (const auto& session : link.sessions) {
      // The two leading spaces mark a session as belonging to the link line above it. status_text
      // adds two more, so sessions are printed at column four.
      lines.push_back("  session " + session.session_id + " " + session.fq_lu_name + " - " +
                      session.fq_partner_lu_name + " " + session.mode_name +
                      (session.bound_here ? ", bound here" : ", bound by the partner") +
                      (session.in_use ? ", in use" : ", free") + ", RU " +
                      n(session.send_ru_size) + ", pacing " + n(session.send_pacing) + ", " +
                      n(session.conversations) + " conversations, " +
                      n(session.data_bytes_sent) + " bytes sent, " +
                      n(session.data_bytes_received) + " received");
    }
  }
  // The count is optional, and the line is left out when the node sent none. A count of 0 that was
  // sent is still printed.
  if (s.x25_event_waiters) {
    lines.push_back("programs waiting for X.25 events: " + n(*s.x25_event_waiters));
  }
  for (const auto& service : s.services) {
    lines.push_back("service " + service.name + " (" + n(service.number) + "): " + service.state);
  }
  if (s.faults.empty()) {
    lines.push_back("faults: no faults injected");
  } else {
    // The first fault shares the line with the label, so the loop starts at 1 and the others
    // follow without a label.
    lines.push_back("faults: " + fault_text(s.faults.front()));
    for (std::size_t i = 1; i < s.faults.size(); ++i) lines.push_back(fault_text(s.faults[i]));
  }
  return lines;
}

std::string status_text(const wire::StatusReply& status, std::size_t width) {
  std::string out;
  for (const auto& line : status_lines(status)) {
    // Wrapping works on the line with its indent already added, so the two spaces count towards
    // the width.
    for (const auto& piece : wrap_line("  " + line, "      ", width)) out += piece + "\n";
  }
  return out;
}

Json status_json(const wire::StatusReply& status) { return to_json(status); }

Json status_json_absent() {
  // Starting from a default reply takes the keys from the same to_json as a real answer, so a
  // field added there appears here too.
  Json json = to_json(wire::StatusReply{});
  for (auto& [key, value] : json.items()) {
    // Lists stay as empty arrays, so a reader can loop over them without a special case. Other
    // values become null, so a count of 0 is not mistaken for something the node reported.
    if (!value.is_array()) value = nullptr;
  }
  return json;
}

}  // namespace tavrin::ctl
