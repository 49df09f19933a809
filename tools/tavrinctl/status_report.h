// One node's status as tavrinctl shows it: the node's own status text read into fields, so that
// `tavrinctl status` prints it for people (the node's lines, wrapped to 80 columns) and for
// scripts (--json). It reads text only; asking the node is the caller's.
//
// The node sends one fact a line: "node NAME (NETID)", the process counts, the attach manager and
// its queues, "link NAME to NODE: STATE[ (encrypted)], N sessions, N conversations" each followed
// by its "  session ..." lines, "programs waiting for X.25 events: N", "service NAME (N): STATE",
// and "faults: ..." followed by one line per injected fault. A line of another form is kept, as
// it is, in `other_lines`, so nothing the node says is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json_writer.h"

namespace tavrin::ctl {

struct SessionStatus {
  std::string session_id;  // 16 hex digits
  std::string lu;          // fully qualified local LU name
  std::string partner_lu;  // fully qualified partner LU name
  std::string mode_name;
  bool bound_here = false;  // else bound by the partner
  bool in_use = false;      // else free
  std::int64_t ru_size = 0;
  std::int64_t pacing = 0;
  std::int64_t conversations = 0;
  std::int64_t bytes_sent = 0;
  std::int64_t bytes_received = 0;
};

struct LinkStatus {
  std::string link_name;
  std::string partner_node;
  std::string state;         // "active", "inactive", "not started", ... as the node words it
  std::string state_detail;  // the node's words in parentheses after the state, if any
  bool encrypted = false;
  std::int64_t session_count = 0;
  std::int64_t conversation_count = 0;
  std::vector<SessionStatus> sessions;
};

struct ServiceStatus {
  std::string name;
  std::int64_t number = 0;
  std::string state;
};

// -1 in a count: the node did not say (null in JSON).
struct NodeStatus {
  std::string node_name;
  std::string network_id;
  std::int64_t processes = -1;
  std::int64_t transaction_programs = -1;
  std::int64_t conversation_ends = -1;
  std::string attach_manager;
  std::int64_t conversations_waiting_for_start = -1;
  std::int64_t conversations_queued = -1;
  std::int64_t programs_waiting_for_conversation = -1;
  std::vector<LinkStatus> links;
  std::int64_t x25_event_waiters = -1;
  std::vector<ServiceStatus> services;
  std::vector<std::string> faults;  // one text per injected fault
  std::vector<std::string> other_lines;
};

NodeStatus parse_node_status(const std::string& text);

// The node's status lines as tavrinctl prints them under "NODE: running": indented by two, long
// lines wrapped (continuations indented by six), each ended by a line end.
std::string status_text(const std::string& node_text);

// The members of one running node's object in `tavrinctl status --json` (the caller has opened
// the object and written "node", "running" and "pid").
void write_status_json(const NodeStatus& status, JsonWriter& json);

}  // namespace tavrin::ctl
