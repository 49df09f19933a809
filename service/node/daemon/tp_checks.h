// Checks, when the node starts, that what each transaction program definition names is there:
// the command of a TP started by the attach manager is an executable file, and a seed folder is
// a folder. A definition that fails is a startup problem ("tp NAME", log/startup_report.h), so
// that `tavrinctl up` reports it as it reports a port the node cannot listen on, rather than the
// node passing for started and every conversation to that TP failing later. Nothing here stops
// the node or changes a definition; the attach manager still answers a TP that cannot start with
// its usual sense code.
#pragma once

#include "config/network_config.h"

namespace tavrin::node {

void check_tp_definitions(const config::NodeConfig& node);

}  // namespace tavrin::node
