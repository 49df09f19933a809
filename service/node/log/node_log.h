// The node's log: one line per event on standard error, with time, level and node name. The level
// is set at start (--log-level or TAVRIN_LOG_LEVEL: debug, info, warning, error). Secrets are
// never passed here.
//
// The log/ folder holds what every part of the node writes to: this log and the startup report
// (log/startup_report.h). It depends on no other part of the node; it is not the message log of
// the programs, which the state store keeps.
#pragma once

#include <string>

namespace tavrin::node {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

void set_log_level(LogLevel level);
bool parse_log_level(const std::string& text, LogLevel& level);
void set_log_node(const std::string& node);

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

}  // namespace tavrin::node
