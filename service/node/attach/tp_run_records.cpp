/*
 * Pairs each stored run with its pid, so that the exit code given later reaches the right record.
 */
#include "tp_run_records.h"

#include <ctime>

namespace tavrin::node {

void TpRunRecords::started(const std::string& tp_name, pid_t pid, const std::string& partner,
                           std::int64_t log_offset) {
  TpRun run;
  run.tp_name = tp_name;
  run.time = static_cast<std::int64_t>(std::time(nullptr));
  run.pid = pid;
  run.partner = partner;
  run.log_offset = log_offset;
  if (const auto id = store_.add_tp_run(run)) running_[pid] = *id;
}

void TpRunRecords::ended(pid_t pid, int exit_code) {
  const auto it = running_.find(pid);
  if (it == running_.end()) return;
  store_.end_tp_run(it->second, exit_code);
  // The system may give this pid to a later process, which must not end this run again.
  running_.erase(it);
}

}  // namespace tavrin::node
