// Records each run of a transaction program the attach manager starts, in the node's state
// store: when it started, its process, the partner that allocated the conversation it was
// started for, and where its output begins in the TP's log; and, once the node reaps the process,
// its exit code. `tavrinctl tplog` reads them back to show one run of a log.
//
// It holds only the pids of runs still going; the store it is given outlives it. It never fails
// a start: a run it cannot store is reported by the store (its write-failure reporter) and
// simply not shown later.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "store/state_store.h"

namespace tavrin::node {

class TpRunRecords {
 public:
  explicit TpRunRecords(StateStore& store) : store_(store) {}

  void started(const std::string& tp_name, pid_t pid, const std::string& partner,
               std::int64_t log_offset);
  // A child the node reaped; pids it did not record are ignored.
  void ended(pid_t pid, int exit_code);
  // The TP's log was rotated (attach/tp_log_files.h): its runs' output is one file further.
  void log_rotated(const std::string& tp_name) { store_.tp_log_rotated(tp_name); }

 private:
  StateStore& store_;
  std::map<pid_t, std::int64_t> running_;  // pid -> the run's id in the store
};

}  // namespace tavrin::node
