// The transaction programs a node serves without a definition in its network file: the echo
// program of tavrin/echo_tp.h, started from the folder of the running tavrind. The attach manager
// asks here only for a name its network file does not define.
#pragma once

#include <string>

#include "config/network_config.h"

namespace tavrin::node {

// The definition of a built-in TP of that name, or nullptr. It lives as long as the process.
const config::TpDefinition* builtin_tp(const std::string& tp_name);

}  // namespace tavrin::node
