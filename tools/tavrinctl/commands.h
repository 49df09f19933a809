// The tavrinctl commands. Each takes the parsed command line and returns the process exit code
// (kExit... below); each prints its own errors, prefixed "tavrinctl: ", on standard error.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

#include "control_client.h"

namespace tavrin::ctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;          // the command failed (see standard error)
inline constexpr int kExitUsage = 2;           // the command line was wrong
inline constexpr int kExitSomeNotRunning = 3;  // status: a node asked about is not running or
                                               // does not answer

// The command line as main read it: the words after the command and each option's value (an
// option not given is empty or false).
struct Options {
  std::vector<std::string> words;  // positional arguments after the command
  std::vector<std::string> nodes;  // --node
  std::string count;               // -n
  bool clear = false;              // --clear
  bool all = false;                // --all
  std::string limit;               // --limit
  bool now = false;                // --now
  bool json = false;               // --json
  bool follow = false;             // --follow
  std::string since;               // --since
  bool watch = false;              // --watch
  std::string interval;            // --interval
  std::string wait;                // --wait[=SECONDS]
  bool wait_given = false;
  std::uint32_t wait_ms = 0;       // --wait's bound, checked by main
  std::string run;                 // --run (tplog)
  bool list = false;               // --list (tplog)
  std::string ping_count;          // --count (ping)
  std::string size;                // --size (ping)
  std::string mode;                // --mode (ping)
  std::string program;             // --program (trace)
  std::string pid;                 // --pid (trace)
  std::string pcap;                // --pcap (trace-link)
  bool overwrite = false;          // --overwrite (trace-link)
  bool stop = false;               // --stop (trace-link)
};

// A usage error: "tavrinctl: <what>" and a pointer to --help on standard error; kExitUsage.
int usage_error(const std::string& what);

// The node a command about one node acts on: given (from --node) when not empty, else TAVRIN_NODE,
// else the only running node; false, with the reason on standard error, when none is chosen.
bool choose_node(const std::string& given, std::string& node);
// The first node given with --node, else as choose_node above.
bool choose_node(const Options& options, std::string& node);
// Prints what went wrong with a typed request after "tavrinctl: " (the node not running, not
// answering, or its refusal); true when it was answered and done.
bool answered(const std::string& node, const Answered& answer);

int command_up(const Options& options);
// Stops the nodes of a network file; with --all (and no file), every node the runtime folder
// records; with a file that cannot be read, the nodes recorded as started from it.
int command_down(const Options& options);
// 0 when every node asked about runs and answers, kExitSomeNotRunning when one does not (or none
// is recorded), kExitFailed for a network file that cannot be used.
int command_status(const Options& options);
int command_log(const Options& options);
// Streams the verbs and calls the node performs for --program or --pid (else every program),
// until interrupted (trace_command.cpp).
int command_trace(const Options& options);
// Starts (--pcap FILE) or stops (--stop) a line trace of an hpr-ip link (trace_link_command.cpp).
int command_trace_link(const Options& options);
// The node's DISPLAY sections (words: node, lus, sessions, links, x25 or numbers) as tables, or
// JSON with --json.
int command_display(const Options& options);
// The node's side information as a table, or JSON with --json.
int command_sideinfo(const Options& options);
int command_inject(const Options& options);
int command_faults(const Options& options);
int command_am(const Options& options);
int command_link(const Options& options);
int command_x25(const Options& options);
int command_service(const Options& options);
int command_cnos(const Options& options);
// Prints the management_key_hash line for the key as the verbs carry it (upper case, 8 bytes).
int command_keyhash(const Options& options);
int command_hash_password(const Options& options);
// The queries added for operators: links, modes, TPs, conversations (query_commands.cpp).
int command_links(const Options& options);
int command_modes(const Options& options);
int command_tps(const Options& options);
int command_conversations(const Options& options);
int command_session(const Options& options);
// What a return code, a primary and secondary pair or a sense code means (explain_command.cpp).
int command_explain(const Options& options);
int command_tplog(const Options& options);
int command_ping(const Options& options);

}  // namespace tavrin::ctl
