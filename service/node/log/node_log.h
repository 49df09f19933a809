// The node's log: one line per event on standard error, with time, level and node name. The level
// is set at start (--log-level or TAVRIN_LOG_LEVEL: debug, info, warning, error). Secrets are
// never passed here.
//
// When standard error is the journal (a systemd service: the stream JOURNAL_STREAM names), a line
// opens with its priority for the journal (<3> error, <4> warning, <6> info, <7> debug) in place
// of the time, which the journal keeps itself.
//
// When standard error is the node's log file in the runtime folder (logs/NODE.log, as tavrinctl up
// and a kernel start open it), the log is rotated once a line takes it to its size bound: the file
// becomes NODE.log.1 (store/rotated_files.h) and standard error a new NODE.log. An outside
// rotation agrees with it: once NODE.log is renamed the node writes on into the renamed file and
// no longer rotates it, until reopen_log() (on SIGHUP) opens a new NODE.log and rotation goes on
// there. Standard output follows standard error when it was the same file. Anywhere else (a
// terminal, the journal, a file of the user's choosing) standard error is left as it is.
//
// The log/ folder holds what every part of the node writes to: this log and the startup report
// (log/startup_report.h). It depends on no other part of the node but its files (store/); it is
// not the message log of the programs, which the state store keeps.
#pragma once

#include <cstdint>
#include <string>

#include "private_folder/private_folder.h"

namespace tavrin::node {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

void set_log_level(LogLevel level);
bool parse_log_level(const std::string& text, LogLevel& level);
void set_log_node(const std::string& node);

// Whether standard error is the journal's stream; from then on lines are written in its form.
// Called once, before the first line.
bool detect_journal_stream();
// "tavrind: TEXT", a failure that ends the node before or while it starts, with the error
// priority when standard error is the journal.
void print_start_failure(const std::string& text);

// Rotates the log at max_bytes, keeping kept_files rotated files, when standard error is the file
// `file_name` in `folder` (the same file, not only the same name); returns whether it is. A
// rotation that fails is logged once and rotation stops.
bool set_log_rotation(PrivateFolder folder, const std::string& file_name, std::uint64_t max_bytes,
                      std::uint32_t kept_files);

enum class LogReopen {
  kReopened,    // standard error is the log file of that name again, rotated at its bound
  kNotOwnFile,  // the node was not started on its log file: standard error is left as it is
  kFailed,      // the file could not be opened (error says why): the node writes on as before
};
// Opens the log file set_log_rotation() took up anew under its name (made when missing) as
// standard error, for an outside rotation that renamed the old one.
LogReopen reopen_log(std::string& error);

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

}  // namespace tavrin::node
