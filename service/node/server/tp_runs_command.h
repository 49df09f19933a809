// The operator command `tpruns NAME`: the recorded runs of the transaction program NAME that the
// attach manager started, for `tavrinctl tplog`. The reply's first line is "log", a tab and the
// TP's log file; then one line per run, oldest first, tab-separated: start time (seconds since
// the epoch), pid, partner LU, the log's size when the run started, how it ended ("running",
// "exited" or "unknown"), its exit code (0 unless it exited) and the file of the log that holds
// its output (0 the log itself, N its N-th rotated file, the log's name and ".N"; a file past
// those the node keeps is gone). A name with no recorded run is answered as a failure that says
// so. The reply only reads the store; tavrinctl reads the log.
#pragma once

#include <string>
#include <vector>

#include "config/network_config.h"
#include "store/state_store.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

wire::ControlReply tp_runs_reply(const NodeConfig& node, const StateStore& store,
                                 const std::vector<std::string>& arguments);

}  // namespace tavrin::node
