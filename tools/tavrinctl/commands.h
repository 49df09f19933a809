// The tavrinctl commands. Each returns the process exit code: 0 success, 1 failure, 2 bad usage.
#pragma once

#include <string>
#include <vector>

namespace tavrin::ctl {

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

int command_up(const Options& options);
int command_down(const Options& options);
int command_status(const Options& options);
int command_log(const Options& options);
// The node's DISPLAY sections (words: node, lus, sessions, links, x25 or numbers) as tables, or
// JSON with --json.
int command_display(const Options& options);
// Sends one control command to the chosen node and prints its reply.
// Prints the management_key_hash line for key as the verbs carry it (upper case, 8 bytes).
int command_keyhash(const std::string& key);
int command_simple(const Options& options, const std::string& command,
                   const std::vector<std::string>& arguments);

}  // namespace tavrin::ctl
