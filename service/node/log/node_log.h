// The node's log: one line per event on standard error, with time, level and node name. The level
// is set at start (--log-level or TAVRIN_LOG_LEVEL: debug, info, warning, error). Secrets are
// never passed here.
//
// When standard error is the node's log file in the runtime folder (logs/NODE.log, as tavrinctl up
// and a kernel start open it), the log is rotated once a line takes it to its size bound: the file
// becomes NODE.log.1 (store/rotated_files.h) and standard error a new NODE.log. Anywhere else (a
// terminal, the journal, a file of the user's choosing) standard error is left as it is.
//
// The log/ folder holds what every part of the node writes to: this log and the startup report
// (log/startup_report.h). It depends on no other part of the node but its files (store/); it is
// not the message log of the programs, which the state store keeps.
#pragma once

#include <cstdint>
#include <string>

#include "store/private_folder.h"

namespace tavrin::node {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

void set_log_level(LogLevel level);
bool parse_log_level(const std::string& text, LogLevel& level);
void set_log_node(const std::string& node);

// Rotates the log at max_bytes, keeping kept_files rotated files, when standard error is the file
// `file_name` in `folder` (the same file, not only the same name); returns whether it is. A
// rotation that fails is logged once and rotation stops.
bool set_log_rotation(PrivateFolder folder, const std::string& file_name, std::uint64_t max_bytes,
                      std::uint32_t kept_files);

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

}  // namespace tavrin::node
