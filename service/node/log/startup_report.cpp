/*
 * Logs startup problems and keeps them, in the order reported, in one list that lives as long as
 * the process.
 */
#include "startup_report.h"

#include "log/node_log.h"

namespace tavrin::node {
namespace {

std::vector<StartupProblem>& problems() {
  static std::vector<StartupProblem> list;
  return list;
}

}  // namespace

void report_startup_problem(const std::string& what, const std::string& why) {
  log_error(what + ": " + why);
  problems().push_back({what, why});
}

const std::vector<StartupProblem>& startup_problems() { return problems(); }

}  // namespace tavrin::node
