// tavrind: runs one node of a network file in the foreground.
//
//   tavrind --config NETWORK.toml --node NODE [--log-level debug|info|warning|error]
//   tavrind --help | --version                   the usage or the version, on standard output
//
// main reads the arguments and the network file and runs the node (daemon/node.h) until SIGTERM,
// SIGINT or `tavrinctl down`. The node logs to standard error, in the journal's form when that is
// the journal (log/node_log.h). What fails while it starts (a link secret, a listening or partner
// address) is logged and kept for `tavrinctl up` (log/startup_report.h); the node runs on. Exit
// codes: 0 after a clean stop, 1 when the network file or the node's folders cannot be used, 2
// for bad arguments. SIGHUP reopens the node's log file (daemon/node.h).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/network_config.h"
#include "daemon/heap_settings.h"
#include "daemon/node.h"
#include "log/node_log.h"
#include "tavrin/version.h"

namespace {

using namespace tavrin::node;
namespace config = tavrin::config;

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: tavrind --config NETWORK.toml --node NODE [--log-level LEVEL]\n"
               "       tavrind --help | --version\n"
               "       LEVEL is debug, info, warning or error (default info, or TAVRIN_LOG_LEVEL)\n");
}

// A usage error: what was wrong, then the usage, on standard error; exit code 2.
int bad_usage(const std::string& what) {
  print_start_failure(what);
  usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory();
  detect_journal_stream();
  std::string config_path;
  std::string node_name;
  LogLevel level = LogLevel::kInfo;
  if (const char* env = std::getenv("TAVRIN_LOG_LEVEL"); env != nullptr) parse_log_level(env, level);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takes_value = arg == "--config" || arg == "-c" || arg == "--node" || arg == "-n" ||
                             arg == "--log-level";
    if (takes_value && i + 1 >= argc) return bad_usage(arg + " needs a value");
    if (arg == "--config" || arg == "-c") {
      config_path = argv[++i];
    } else if (arg == "--node" || arg == "-n") {
      node_name = argv[++i];
    } else if (arg == "--log-level") {
      const std::string value = argv[++i];
      if (!parse_log_level(value, level)) {
        return bad_usage("unknown log level " + value + " (debug, info, warning or error)");
      }
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("tavrind %s\n", tavrin::kVersion);
      return 0;
    } else {
      return bad_usage((arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unexpected argument ") +
                       arg);
    }
  }
  if (node_name.empty()) {
    if (const char* env = std::getenv("TAVRIN_NODE"); env != nullptr) node_name = env;
  }
  if (config_path.empty()) return bad_usage("name the network file with --config");
  if (node_name.empty()) return bad_usage("name the node with --node (or TAVRIN_NODE)");
  set_log_level(level);
  set_log_node(node_name);

  config::NetworkConfig network;
  config::ConfigError config_error;
  if (!config::load_network_config(config_path, network, config_error)) {
    print_start_failure(config_error.message);
    return 1;
  }
  const config::NodeConfig* node_config = network.find_node(node_name);
  if (node_config == nullptr) {
    print_start_failure(config_path + ": no node named " + node_name);
    return 1;
  }

  Node node(network, *node_config);
  std::string error;
  if (!node.start(error)) {
    print_start_failure(error);
    return 1;
  }
  node.run();
  return 0;
}
