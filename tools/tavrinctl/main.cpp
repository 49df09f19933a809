// tavrinctl: operates the nodes of a network file.
//
//   tavrinctl up NETWORK.toml [--node NODE]...    start the nodes that are not running
//   tavrinctl down NETWORK.toml [--node NODE]...  stop them cleanly and wait
//   tavrinctl status [NETWORK.toml]               what runs, node by node
//   tavrinctl log [--node NODE] [-n COUNT]        the node's message log, with message texts
//   tavrinctl display [--node NODE] [SECTION...] [--json]
//                                                 the node's DISPLAY sections (node, lus,
//                                                 sessions, links, x25, or numbers) as tables,
//                                                 or as JSON
//   tavrinctl sideinfo [--node NODE]              the node's side information
//   tavrinctl inject [--node NODE] verb=OPCODE|call=NAME [count=N] [primary=] [secondary=]
//                    [sense=] [rc=] [program=NAME]
//   tavrinctl inject --clear [--node NODE]        drop every injected fault
//   tavrinctl am start|stop [--node NODE]         start or stop the attach manager
//   tavrinctl link start NAME|--all [--node NODE] bring back links taken down by
//                                                 DEACTIVATE_LOGICAL_LINK
//   tavrinctl cnos LU PARTNER [MODE] --limit N [--node NODE]
//                                                 set the session limit between two LUs
//   tavrinctl keyhash KEY                         the management_key_hash line for a key
//   tavrinctl service start|stop NAME [--now] [--node NODE]
//                                                 start or stop a component service (stop: after
//                                                 its work in progress; --now: at once)
//
// Commands about one node act on --node, else on TAVRIN_NODE, else on the only running node.
// Sockets, pid files and node logs live in the runtime folder (TAVRIN_RUNTIME_DIR).

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "diagnostic_commands.h"

namespace {

void usage() {
  std::fputs(
      "usage: tavrinctl up NETWORK.toml [--node NODE]...\n"
      "       tavrinctl down NETWORK.toml [--node NODE]...\n"
      "       tavrinctl status [NETWORK.toml]\n"
      "       tavrinctl log [--node NODE] [-n COUNT]\n"
      "       tavrinctl display [--node NODE] [SECTION...] [--json]\n"
      "       tavrinctl sideinfo [--node NODE]\n"
      "       tavrinctl inject [--node NODE] verb=OPCODE|call=NAME [count=N] [primary=N]\n"
      "                        [secondary=N] [sense=N] [rc=N] [program=NAME]\n"
      "       tavrinctl inject --clear [--node NODE]\n"
      "       tavrinctl am start|stop [--node NODE]\n"
      "       tavrinctl link start NAME|--all [--node NODE]\n"
      "       tavrinctl x25 fail LINK [--node NODE]\n"
      "       tavrinctl cnos LU PARTNER [MODE] --limit N [--node NODE]\n"
      "       tavrinctl keyhash KEY\n"
      "       tavrinctl service start|stop NAME [--now] [--node NODE]\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string command = argv[1];
  if (command == "tplog") return tavrin::ctl::command_tplog({argv + 2, argv + argc});
  if (command == "ping") return tavrin::ctl::command_ping({argv + 2, argv + argc});
  tavrin::ctl::Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--node" && i + 1 < argc) {
      options.nodes.push_back(argv[++i]);
    } else if (arg == "-n" && i + 1 < argc) {
      options.count = argv[++i];
    } else if (arg == "--clear") {
      options.clear = true;
    } else if (arg == "--limit" && i + 1 < argc) {
      options.limit = argv[++i];
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--now") {
      options.now = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tavrinctl: unknown option %s\n", arg.c_str());
      usage();
      return 2;
    } else {
      options.words.push_back(arg);
    }
  }

  if (command == "up") return tavrin::ctl::command_up(options);
  if (command == "down") return tavrin::ctl::command_down(options);
  if (command == "status") return tavrin::ctl::command_status(options);
  if (command == "log") return tavrin::ctl::command_log(options);
  if (command == "display") return tavrin::ctl::command_display(options);
  if (command == "sideinfo") return tavrin::ctl::command_simple(options, "sideinfo", {});
  if (command == "inject") {
    if (options.clear) return tavrin::ctl::command_simple(options, "inject-clear", {});
    return tavrin::ctl::command_simple(options, "inject", options.words);
  }
  if (command == "faults") return tavrin::ctl::command_simple(options, "faults", {});
  if (command == "am") {
    if (options.words.size() == 1 && (options.words[0] == "start" || options.words[0] == "stop")) {
      return tavrin::ctl::command_simple(options, "am-" + options.words[0], {});
    }
    usage();
    return 2;
  }
  if (command == "link") {
    if (options.words.size() == 2 && options.words[0] == "start" && !options.all) {
      return tavrin::ctl::command_simple(options, "link-start", {options.words[1]});
    }
    if (options.words.size() == 1 && options.words[0] == "start" && options.all) {
      return tavrin::ctl::command_simple(options, "link-start", {"--all"});
    }
    usage();
    return 2;
  }
  if (command == "x25") {
    if (options.words.size() == 2 && options.words[0] == "fail") {
      return tavrin::ctl::command_simple(options, "x25-fail", {options.words[1]});
    }
    usage();
    return 2;
  }
  if (command == "service") {
    const auto& w = options.words;
    if (w.size() == 2 && w[0] == "start" && !options.now) {
      return tavrin::ctl::command_simple(options, "service-start", {w[1]});
    }
    if (w.size() == 2 && w[0] == "stop") {
      std::vector<std::string> arguments{w[1]};
      if (options.now) arguments.push_back("now");
      return tavrin::ctl::command_simple(options, "service-stop", arguments);
    }
    usage();
    return 2;
  }
  if (command == "cnos") {
    if ((options.words.size() != 2 && options.words.size() != 3) || options.limit.empty()) {
      usage();
      return 2;
    }
    std::vector<std::string> arguments = options.words;
    arguments.push_back(options.limit);
    return tavrin::ctl::command_simple(options, "cnos", arguments);
  }
  if (command == "keyhash") {
    if (options.words.size() != 1) {
      usage();
      return 2;
    }
    return tavrin::ctl::command_keyhash(options.words[0]);
  }
  if (command == "--help" || command == "-h" || command == "help") {
    usage();
    return 0;
  }
  std::fprintf(stderr, "tavrinctl: unknown command %s\n", command.c_str());
  usage();
  return 2;
}
