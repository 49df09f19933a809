// tavrinctl: operates the nodes of a network file.
//
//   tavrinctl up NETWORK.toml [--node NODE]...    start the nodes that are not running
//   tavrinctl down NETWORK.toml [--node NODE]...  stop them cleanly and wait
//   tavrinctl down --all [--node NODE]...         stop what the runtime folder records as running
//   tavrinctl status [NETWORK.toml] [--node NODE]... [--json]
//                                                 what runs, node by node (exit 3: not all)
//   tavrinctl log [--node NODE] [-n COUNT] [--json]
//                                                 the node's message log, with message texts
//   tavrinctl display [--node NODE] [SECTION...] [--json]
//                                                 the node's DISPLAY sections (node, lus,
//                                                 sessions, links, x25, or numbers)
//   tavrinctl sideinfo [--node NODE] [--json]     the node's side information
//   tavrinctl inject [--node NODE] verb=OPCODE|call=NAME [count=N] [primary=] [secondary=]
//                    [sense=] [rc=] [program=NAME]
//   tavrinctl inject --clear [--node NODE]        drop every injected fault
//   tavrinctl am start|stop [--node NODE]         start or stop the attach manager
//   tavrinctl link start NAME|--all [--node NODE] bring back links taken down by
//                                                 DEACTIVATE_LOGICAL_LINK
//   tavrinctl x25 fail LINK [--node NODE]         fail an X.25 link (as a line fault would)
//   tavrinctl cnos LU PARTNER [MODE] --limit N [--node NODE]
//                                                 set the session limit between two LUs
//   tavrinctl keyhash KEY                         the management_key_hash line for a key
//   tavrinctl hash-password                       a user's password_hash line (password read
//                                                 from standard input)
//   tavrinctl service start|stop NAME [--now] [--node NODE]
//                                                 start or stop a component service
//   tavrinctl help | --help | -h | --version
//
// Every command that talks to a node takes --timeout SECONDS: how long it waits for the node to
// answer (control_client.h); TAVRIN_CONTROL_TIMEOUT, in the same form, sets the default.
//
// main takes --timeout out first, then reads the options into one Options and runs the command
// from kCommands, which lists the options each command takes. Commands about one node act on --node, else on TAVRIN_NODE, else on
// the only running node. Sockets, pid files and node logs live in the runtime folder
// (TAVRIN_RUNTIME_DIR). Exit codes: commands.h.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "control_client.h"
#include "diagnostic_commands.h"
#include "tavrin/version.h"

namespace tavrin::ctl {

int usage_error(const std::string& what) {
  std::fprintf(stderr, "tavrinctl: %s\n(tavrinctl --help shows the usage)\n", what.c_str());
  return kExitUsage;
}

}  // namespace tavrin::ctl

namespace {

using namespace tavrin::ctl;

constexpr const char* kUsage =
    "usage: tavrinctl up NETWORK.toml [--node NODE]...\n"
    "       tavrinctl down NETWORK.toml [--node NODE]...\n"
    "       tavrinctl down --all [--node NODE]...\n"
    "       tavrinctl status [NETWORK.toml] [--node NODE]... [--json]\n"
    "       tavrinctl log [--node NODE] [-n COUNT] [--json]\n"
    "       tavrinctl display [--node NODE] [SECTION...] [--json]\n"
    "       tavrinctl sideinfo [--node NODE] [--json]\n"
    "       tavrinctl inject [--node NODE] verb=OPCODE|call=NAME [count=N] [primary=N]\n"
    "                        [secondary=N] [sense=N] [rc=N] [program=NAME]\n"
    "       tavrinctl inject --clear [--node NODE]\n"
    "       tavrinctl am start|stop [--node NODE]\n"
    "       tavrinctl link start NAME|--all [--node NODE]\n"
    "       tavrinctl x25 fail LINK [--node NODE]\n"
    "       tavrinctl cnos LU PARTNER [MODE] --limit N [--node NODE]\n"
    "       tavrinctl keyhash KEY\n"
    "       tavrinctl hash-password    (reads the password from standard input)\n"
    "       tavrinctl service start|stop NAME [--now] [--node NODE]\n"
    "       tavrinctl tplog NAME [--node NODE] [--run N] [--list]\n"
    "       tavrinctl ping PARTNER [--node NODE] [--count N] [--size B] [--mode M]\n"
    "       tavrinctl help | --help | -h | --version\n"
    "\n"
    "Commands about one node act on --node, else on TAVRIN_NODE, else on the only running node.\n"
    "--timeout SECONDS: how long a command waits for a node to answer (default 5, or\n"
    "TAVRIN_CONTROL_TIMEOUT).\n"
    "Exit codes: 0 done, 1 failed, 2 bad command line; status: 3 when a node is not running\n"
    "or does not answer.\n";

// An option: its name, and where its value goes (nullptr for a flag).
struct OptionSpec {
  const char* name;
  std::string Options::*value;
  std::vector<std::string> Options::*values;
  bool Options::*flag;
};

const OptionSpec kOptions[] = {
    {"--node", nullptr, &Options::nodes, nullptr},
    {"-n", &Options::count, nullptr, nullptr},
    {"--limit", &Options::limit, nullptr, nullptr},
    {"--clear", nullptr, nullptr, &Options::clear},
    {"--all", nullptr, nullptr, &Options::all},
    {"--json", nullptr, nullptr, &Options::json},
    {"--now", nullptr, nullptr, &Options::now},
};

// A command, the function that runs it and the options it takes (space-separated).
struct CommandSpec {
  const char* name;
  int (*run)(const Options&);
  const char* options;
};

const CommandSpec kCommands[] = {
    {"up", command_up, "--node"},
    {"down", command_down, "--node --all"},
    {"status", command_status, "--node --json"},
    {"log", command_log, "--node -n --json"},
    {"display", command_display, "--node --json"},
    {"sideinfo", command_sideinfo, "--node --json"},
    {"inject", command_inject, "--node --clear"},
    {"faults", command_faults, "--node"},
    {"am", command_am, "--node"},
    {"link", command_link, "--node --all"},
    {"x25", command_x25, "--node"},
    {"service", command_service, "--node --now"},
    {"cnos", command_cnos, "--node --limit"},
    {"keyhash", command_keyhash, ""},
    {"hash-password", command_hash_password, ""},
};

bool takes(const CommandSpec& command, const std::string& option) {
  const std::string list = std::string(" ") + command.options + " ";
  return list.find(" " + option + " ") != std::string::npos;
}

const OptionSpec* find_option(const std::string& name) {
  for (const auto& option : kOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Reads the words after the command into options; on a wrong option prints why and returns false.
bool read_options(const CommandSpec& command, const std::vector<std::string>& words,
                  Options& options) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& arg = words[i];
    if (arg.size() < 2 || arg[0] != '-') {
      options.words.push_back(arg);
      continue;
    }
    const OptionSpec* option = find_option(arg);
    if (option == nullptr) {
      usage_error("unknown option " + arg);
      return false;
    }
    if (!takes(command, arg)) {
      usage_error(std::string(command.name) + " takes no option " + arg);
      return false;
    }
    if (option->flag != nullptr) {
      options.*(option->flag) = true;
      continue;
    }
    if (i + 1 >= words.size()) {
      usage_error(arg + " needs a value");
      return false;
    }
    const std::string& value = words[++i];
    if (option->values != nullptr) {
      (options.*(option->values)).push_back(value);
    } else {
      options.*(option->value) = value;
    }
  }
  return true;
}

constexpr double kMostTimeoutSeconds = 3600;

// SECONDS: a number of seconds, with a fraction if wanted, more than 0 and at most an hour.
bool read_timeout(const std::string& text, std::chrono::milliseconds& timeout) {
  const std::size_t digits = text.find_first_not_of("0123456789");
  bool ok = !text.empty() && digits != 0;
  if (ok && digits != std::string::npos) {
    ok = text[digits] == '.' && digits + 1 < text.size() &&
         text.find_first_not_of("0123456789", digits + 1) == std::string::npos;
  }
  const double seconds = ok && text.size() <= 12 ? std::strtod(text.c_str(), nullptr) : -1;
  if (!(seconds > 0 && seconds <= kMostTimeoutSeconds)) return false;
  timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  return true;
}

// TAVRIN_CONTROL_TIMEOUT, when set, is the default of --timeout; false, with the reason on
// standard error, for a wrong value.
bool take_timeout_from_environment() {
  const char* text = std::getenv("TAVRIN_CONTROL_TIMEOUT");
  if (text == nullptr || *text == '\0') return true;
  std::chrono::milliseconds timeout{};
  if (!read_timeout(text, timeout)) {
    usage_error("TAVRIN_CONTROL_TIMEOUT takes seconds, more than 0 and at most 3600, not " +
                std::string(text));
    return false;
  }
  set_control_timeout(timeout);
  return true;
}

// Takes `--timeout SECONDS` out of the words after the command and sets the control timeout;
// false, with the reason on standard error, for a missing or wrong value.
bool take_timeout(std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--timeout") continue;
    if (i + 1 >= words.size()) {
      usage_error("--timeout needs a value");
      return false;
    }
    std::chrono::milliseconds timeout{};
    if (!read_timeout(words[i + 1], timeout)) {
      usage_error("--timeout takes seconds, more than 0 and at most 3600, not " + words[i + 1]);
      return false;
    }
    set_control_timeout(timeout);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    --i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("tavrinctl %s\n", tavrin::kVersion);
    return kExitOk;
  }
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  std::vector<std::string> words(argv + 2, argv + argc);
  if (!take_timeout_from_environment() || !take_timeout(words)) return kExitUsage;
  // These two read their own words.
  if (name == "tplog") return command_tplog(words);
  if (name == "ping") return command_ping(words);
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    Options options;
    if (!read_options(command, words, options)) return kExitUsage;
    return command.run(options);
  }
  if (name.size() > 1 && name[0] == '-') return usage_error("unknown option " + name);
  return usage_error("unknown command " + name);
}
