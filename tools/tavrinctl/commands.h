// The tavrinctl commands. Each takes the parsed command line and returns the process exit code
// (kExit... below); each prints its own errors, prefixed "tavrinctl: ", on standard error.
#pragma once

#include <string>
#include <vector>

#include "wire/local_protocol.h"

namespace tavrin::ctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;          // the command failed (see standard error)
inline constexpr int kExitUsage = 2;           // the command line was wrong
inline constexpr int kExitSomeNotRunning = 3;  // status: a node asked about is not running or
                                               // does not answer

struct Options {
  std::vector<std::string> words;  // positional arguments after the command
  std::vector<std::string> nodes;  // --node
  std::string count;               // -n
  bool clear = false;              // --clear
  bool all = false;                // --all
  std::string limit;               // --limit
  bool now = false;                // --now
  bool json = false;               // --json
};

// A usage error: "tavrinctl: <what>" and a pointer to --help on standard error; kExitUsage.
int usage_error(const std::string& what);

// The node a command about one node acts on: given (from --node) when not empty, else TAVRIN_NODE,
// else the only running node; false, with the reason on standard error, when none is chosen.
bool choose_node(const std::string& given, std::string& node);
// Sends one operator command to node; false, with the reason on standard error, when the node
// is not running or did not answer.
bool request(const std::string& node, const std::string& command,
             const std::vector<std::string>& arguments, wire::ControlReply& reply);

int command_up(const Options& options);
// Stops the nodes of a network file; with --all (and no file), every node the runtime folder
// records; with a file that cannot be read, the nodes recorded as started from it.
int command_down(const Options& options);
// 0 when every node asked about runs and answers, kExitSomeNotRunning when one does not (or none
// is recorded), kExitFailed for a network file that cannot be used.
int command_status(const Options& options);
int command_log(const Options& options);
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
// Sends one control command to the chosen node and prints its reply: the text on standard
// output, or, when the node refuses, on standard error after "tavrinctl: ".
int command_simple(const Options& options, const std::string& command,
                   const std::vector<std::string>& arguments);

}  // namespace tavrin::ctl
