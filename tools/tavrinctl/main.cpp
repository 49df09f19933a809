// tavrinctl: operates the nodes of a network file and the running nodes of the runtime folder.
//
// The commands are the rows of kCommands: each its name, the function that runs it, its usage
// lines (what `tavrinctl CMD --help` prints, and the overall usage is made of) and the options it
// takes. main reads the command line with CLI11 into one Options (so `--opt=value`, `--` and
// `-h`/`--help` after any command work alike everywhere), checks that each option given is one
// the command takes, and runs the command. Words the command reads itself (names, key=value)
// are checked by the command. Exit codes: commands.h; every error goes to standard error after
// "tavrinctl: ".
//
// Commands about one node act on --node, else on TAVRIN_NODE, else on the only running node.
// Every command that talks to a node takes --timeout SECONDS (control_client.h);
// TAVRIN_CONTROL_TIMEOUT, in the same form, sets its default.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "control_client.h"
#include "tavrin/version.h"

namespace tavrin::ctl {

int usage_error(const std::string& what) {
  std::fprintf(stderr, "tavrinctl: %s\n(tavrinctl --help shows the usage)\n", what.c_str());
  return kExitUsage;
}

}  // namespace tavrin::ctl

namespace {

using namespace tavrin::ctl;

struct CommandSpec {
  const char* name;
  int (*run)(const Options&);
  const char* usage;    // one or more lines, each "tavrinctl NAME ...", ended by a line end
  const char* options;  // the options it takes, space-separated
};

int run_tplog(const Options& options) { return command_tplog(options); }
int run_ping(const Options& options) { return command_ping(options); }

const CommandSpec kCommands[] = {
    {"up", command_up, "tavrinctl up NETWORK.toml [--node NODE]...\n", "--node"},
    {"down", command_down,
     "tavrinctl down NETWORK.toml [--node NODE]...\n"
     "tavrinctl down --all [--node NODE]...\n",
     "--node --all"},
    {"status", command_status,
     "tavrinctl status [NETWORK.toml] [--node NODE]... [--json] [--watch [--interval S]]\n",
     "--node --json --watch --interval"},
    {"links", command_links, "tavrinctl links [--node NODE] [--json]\n", "--node --json"},
    {"modes", command_modes, "tavrinctl modes [--node NODE] [--json]\n", "--node --json"},
    {"tps", command_tps, "tavrinctl tps [--node NODE] [--json]\n", "--node --json"},
    {"conversations", command_conversations, "tavrinctl conversations [--node NODE] [--json]\n",
     "--node --json"},
    {"log", command_log,
     "tavrinctl log [--node NODE] [-n COUNT] [--since TIME] [--follow] [--json]\n",
     "--node -n --since --follow --json"},
    {"trace", command_trace, "tavrinctl trace [--node NODE] [--program NAME|--pid PID] [--json]\n",
     "--node --program --pid --json"},
    {"trace-link", command_trace_link,
     "tavrinctl trace-link LINK --pcap FILE [--overwrite] [--limit SIZE] [--node NODE]\n"
     "tavrinctl trace-link LINK --stop [--pcap FILE] [--node NODE]\n",
     "--node --pcap --overwrite --limit --stop"},
    {"display", command_display, "tavrinctl display [--node NODE] [SECTION...] [--json]\n",
     "--node --json"},
    {"sideinfo", command_sideinfo,
     "tavrinctl sideinfo [--node NODE] [--json]\n"
     "tavrinctl sideinfo define NAME PARTNER_LU MODE TP_NAME [--node NODE]\n"
     "tavrinctl sideinfo delete NAME [--node NODE]\n",
     "--node --json"},
    {"inject", command_inject,
     "tavrinctl inject [--node NODE] verb=OPCODE primary=N [secondary=N] [sense=N] [count=N]\n"
     "                 [program=NAME]\n"
     "tavrinctl inject [--node NODE] call=NAME rc=N [count=N] [program=NAME]\n"
     "tavrinctl inject --clear [--node NODE]\n",
     "--node --clear"},
    {"faults", command_faults, "tavrinctl faults [--node NODE] [--json]\n", "--node --json"},
    {"am", command_am, "tavrinctl am start|stop [--node NODE] [--wait[=S]] [--json]\n",
     "--node --wait --json"},
    {"link", command_link,
     "tavrinctl link start NAME|--all [--node NODE] [--wait[=S]] [--json]\n"
     "tavrinctl link stop NAME|--all [--node NODE] [--now] [--json]\n",
     "--node --all --wait --now --json"},
    {"session", command_session, "tavrinctl session stop ID [--node NODE]\n", "--node --json"},
    {"x25", command_x25, "tavrinctl x25 fail LINK [--node NODE]\n", "--node"},
    {"cnos", command_cnos,
     "tavrinctl cnos LU PARTNER [MODE] --limit N [--node NODE] [--wait[=S]] [--json]\n",
     "--node --limit --wait --json"},
    {"service", command_service, "tavrinctl service start|stop NAME [--now] [--node NODE]\n",
     "--node --now"},
    {"tplog", run_tplog, "tavrinctl tplog NAME [--node NODE] [--run N] [--list]\n",
     "--node --run --list"},
    {"ping", run_ping,
     "tavrinctl ping PARTNER [--node NODE] [--count N] [--size B] [--mode M]\n",
     "--node --count --size --mode"},
    {"explain", command_explain,
     "tavrinctl explain PRIMARY [SECONDARY] | CPI-C-CODE | SENSE [--json]\n", "--json"},
    {"keyhash", command_keyhash, "tavrinctl keyhash KEY\n", ""},
    {"hash-password", command_hash_password,
     "tavrinctl hash-password    (reads the password from standard input)\n", ""},
};

constexpr const char* kUsageTail =
    "tavrinctl help | --help | -h | -V | --version\n"
    "\n"
    "Commands about one node act on --node, else on TAVRIN_NODE, else on the only running node.\n"
    "--timeout SECONDS: how long a command waits for a node to answer (default 5, or\n"
    "TAVRIN_CONTROL_TIMEOUT).\n"
    "`tavrinctl COMMAND --help` shows one command's usage.\n"
    "Exit codes: 0 done, 1 failed, 2 bad command line; status: 3 when a node is not running\n"
    "or does not answer.\n";

// The usage lines, the first after "usage: ", the others indented to match.
std::string usage_of(const std::string& lines) {
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    out += (out.empty() ? "usage: " : "       ") + lines.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

std::string full_usage() {
  std::string lines;
  for (const auto& command : kCommands) lines += command.usage;
  const std::string tail = kUsageTail;
  lines += tail.substr(0, tail.find('\n') + 1);
  return usage_of(lines) + tail.substr(tail.find('\n') + 1);
}

// An option as CLI11 is told it, and where its value goes.
struct OptionSpec {
  const char* name;      // as the user types it
  const char* cli_name;  // as CLI11 is given it ("--wait{30}": a flag that may take a value)
  std::string Options::*value = nullptr;
  std::vector<std::string> Options::*values = nullptr;
  bool Options::*flag = nullptr;
};

const OptionSpec kOptions[] = {
    {"--node", "--node", nullptr, &Options::nodes},
    {"-n", "-n", &Options::count},
    {"--limit", "--limit", &Options::limit},
    {"--since", "--since", &Options::since},
    {"--interval", "--interval", &Options::interval},
    {"--wait", "--wait{30}", &Options::wait},
    {"--run", "--run", &Options::run},
    {"--count", "--count", &Options::ping_count},
    {"--size", "--size", &Options::size},
    {"--mode", "--mode", &Options::mode},
    {"--program", "--program", &Options::program},
    {"--pid", "--pid", &Options::pid},
    {"--pcap", "--pcap", &Options::pcap},
    {"--clear", "--clear", nullptr, nullptr, &Options::clear},
    {"--all", "--all", nullptr, nullptr, &Options::all},
    {"--json", "--json", nullptr, nullptr, &Options::json},
    {"--now", "--now", nullptr, nullptr, &Options::now},
    {"--follow", "--follow,-f", nullptr, nullptr, &Options::follow},
    {"--watch", "--watch", nullptr, nullptr, &Options::watch},
    {"--list", "--list", nullptr, nullptr, &Options::list},
    {"--overwrite", "--overwrite", nullptr, nullptr, &Options::overwrite},
    {"--stop", "--stop", nullptr, nullptr, &Options::stop},
};

bool takes(const CommandSpec& command, const std::string& option) {
  const std::string list = std::string(" ") + command.options + " ";
  return list.find(" " + option + " ") != std::string::npos;
}

bool is_known_option(const std::string& name) {
  if (name == "--timeout" || name == "--help" || name == "-h") return true;
  for (const auto& option : kOptions) {
    if (name == option.name || (std::strcmp(option.name, "--follow") == 0 && name == "-f")) {
      return true;
    }
  }
  return false;
}

constexpr double kMostTimeoutSeconds = 3600;

// SECONDS: a number of seconds, with a fraction if wanted, more than 0 and at most an hour.
bool read_seconds(const std::string& text, std::chrono::milliseconds& timeout) {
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

// The option a CLI11 error names ("--node: 1 required TEXT missing").
std::string option_of(const std::string& what) { return what.substr(0, what.find(':')); }

int run_command(const CommandSpec& command, int argc, char** argv) {
  CLI::App app{command.name, std::string("tavrinctl ") + command.name};
  app.set_help_flag();
  app.allow_extras();
  app.positionals_at_end(false);
  Options options;
  bool help = false;
  std::string timeout;
  app.add_flag("-h,--help", help);
  app.add_option("--timeout", timeout);
  for (const auto& option : kOptions) {
    if (option.values != nullptr) {
      app.add_option(option.cli_name, options.*(option.values))->allow_extra_args(false);
    } else if (option.flag != nullptr) {
      app.add_flag(option.cli_name, options.*(option.flag));
    } else if (std::strchr(option.cli_name, '{') != nullptr) {
      app.add_flag(option.cli_name, options.*(option.value));
    } else {
      app.add_option(option.cli_name, options.*(option.value));
    }
  }
  app.add_option("words", options.words);
  std::vector<std::string> args(argv + 2, argv + argc);
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ArgumentMismatch& e) {
    return usage_error(option_of(e.what()) + " needs a value");
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (help) {
    std::fputs(usage_of(command.usage).c_str(), stdout);
    return kExitOk;
  }
  for (const auto& extra : app.remaining()) {
    if (extra == "--") continue;  // what follows it CLI11 gave to the words
    if (extra.size() > 1 && extra[0] == '-') {
      const std::string name = extra.substr(0, extra.find('='));
      if (is_known_option(name)) return usage_error(std::string(command.name) + " takes no option " + name);
      return usage_error("unknown option " + name);
    }
    options.words.push_back(extra);
  }
  for (const auto& option : kOptions) {
    const std::string cli = option.cli_name;
    const std::string first = cli.substr(0, cli.find_first_of(",{"));
    if (app.count(first) > 0 && !takes(command, option.name)) {
      return usage_error(std::string(command.name) + " takes no option " + option.name);
    }
  }
  options.wait_given = app.count("--wait") > 0;
  // TAVRIN_CONTROL_TIMEOUT is the default of --timeout: checked even where --timeout is given.
  if (const char* text = std::getenv("TAVRIN_CONTROL_TIMEOUT"); text != nullptr && *text != '\0') {
    std::chrono::milliseconds value{};
    if (!read_seconds(text, value)) {
      return usage_error("TAVRIN_CONTROL_TIMEOUT takes seconds, more than 0 and at most 3600, not " +
                         std::string(text));
    }
    set_control_timeout(value);
  }
  if (!timeout.empty() || app.count("--timeout") > 0) {
    std::chrono::milliseconds value{};
    if (!read_seconds(timeout, value)) {
      return usage_error("--timeout takes seconds, more than 0 and at most 3600, not " + timeout);
    }
    set_control_timeout(value);
  }
  if (options.wait_given) {
    std::chrono::milliseconds value{};
    if (!read_seconds(options.wait, value)) {
      return usage_error("--wait takes seconds, more than 0 and at most 3600, not " + options.wait);
    }
    options.wait_ms = static_cast<std::uint32_t>(value.count());
  }
  return command.run(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(full_usage().c_str(), stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(full_usage().c_str(), stdout);
    return kExitOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("tavrinctl %s\n", tavrin::kVersion);
    return kExitOk;
  }
  for (const auto& command : kCommands) {
    if (name == command.name) return run_command(command, argc, argv);
  }
  if (name.size() > 1 && name[0] == '-') return usage_error("unknown option " + name);
  return usage_error("unknown command " + name);
}
