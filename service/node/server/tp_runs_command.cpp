/*
 * Turns the run records in the state store into the tab-separated text of an operator reply, or
 * into a failure with code 1 when the argument is missing or nothing is recorded.
 */
#include "tp_runs_command.h"

#include "attach/tp_log_files.h"

namespace tavrin::node {
namespace {

const char* end_word(TpRun::End end) {
  switch (end) {
    case TpRun::End::kRunning: return "running";
    case TpRun::End::kExited: return "exited";
    case TpRun::End::kUnknown: return "unknown";
  }
  return "unknown";
}

}  // namespace

wire::ControlReply tp_runs_reply(const NodeConfig& node, const StateStore& store,
                                 const std::vector<std::string>& arguments) {
  if (arguments.size() != 1 || arguments[0].empty()) return {1, "tpruns: say a TP name\n"};
  const std::string& name = arguments[0];
  const auto file_name = tp_log_file_name(name);
  // A name that yields no log file name is not looked up and counts as having no runs. Past the
  // empty check, file_name therefore holds a value and can be dereferenced.
  const auto runs = file_name ? store.tp_runs(name) : std::vector<TpRun>{};
  if (runs.empty()) {
    return {1, "no run of " + name + " is recorded on node " + node.name + "\n"};
  }
  std::string text = "log\t" + node.state_dir + "/" + *file_name + "\n";
  for (const TpRun& run : runs) {
    text += std::to_string(run.time) + "\t" + std::to_string(run.pid) + "\t" + run.partner + "\t" +
            std::to_string(run.log_offset) + "\t" + end_word(run.end) + "\t" +
            std::to_string(run.exit_code) + "\t" + std::to_string(run.log_file) + "\n";
  }
  return {0, text};
}

}  // namespace tavrin::node
