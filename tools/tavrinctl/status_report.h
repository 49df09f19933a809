// One node's status as tavrinctl shows it, from the node's typed status reply
// (wire::StatusReply): the readable lines `tavrinctl status` prints under "NODE: running", and
// the members of its JSON object. It formats only; asking the node is the caller's.
#pragma once

#include <string>
#include <vector>

#include "json_fields.h"
#include "wire/control_protocol.h"

namespace tavrin::ctl {

// The node's facts, one a line: "node NAME (NETID)", the process counts, the attach manager and
// its queues, "link NAME to NODE: STATE[ (DETAIL)][ (encrypted)], N sessions, N conversations",
// each followed by its "  session ..." lines, "programs waiting for X.25 events: N" (a node with
// an X.25 adapter), "service NAME (N): STATE" and "faults: ..." with a line for each fault.
std::vector<std::string> status_lines(const wire::StatusReply& status);
// The same lines as tavrinctl prints them: indented by two, lines wider than width wrapped
// (continuations indented by six), each ended by a line end.
std::string status_text(const wire::StatusReply& status, std::size_t width);

// One link's state as the status line words it: "active", "inactive (deactivated; ...)".
std::string link_state_text(const wire::LinkInfo& link);
// The partner node's name without the network ID when it is this node's network's.
std::string short_node_name(const std::string& fq_name, const std::string& network_id);
// One injected fault as the status line words it.
std::string fault_text(const wire::FaultInfo& fault);

// The members of one running node's object in `tavrinctl status --json`, the node's own
// (status's fields; "node_name" is the node's own name, as "node" is the one asked).
Json status_json(const wire::StatusReply& status);
// The same members, every one null or empty: for a node that did not answer, so that every key
// is always there.
Json status_json_absent();

}  // namespace tavrin::ctl
