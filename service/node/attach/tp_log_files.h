// The log files of the transaction programs the attach manager starts: tp-NAME.log in the node's
// state folder, which every run of NAME appends to. When a run starts and the log has reached its
// size bound, it is rotated first (tp-NAME.log.1, .2, ... up to the number kept; see
// store/rotated_files.h), so one run's output is never split between two files and a log holds
// at most the bound plus the output of the runs that began before it was reached.
//
// Every file is opened and rotated from the state folder's handle, never through a symbolic link
// and never another user's, and a TP name that is not one file name (empty, or with a '/') is
// refused: whatever name a definition or a partner carries, no path outside the state folder is
// formed from it. Runs are not known here: the caller records where each begins and shifts the
// records of a rotated log (attach/tp_run_records.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "private_folder/private_folder.h"

namespace tavrin::node {

struct TpLogBounds {
  std::uint64_t max_bytes = 10 * 1024 * 1024;
  std::uint32_t kept_files = 5;
};

// "tp-NAME.log", or nothing for a name that cannot stand in one file name.
std::optional<std::string> tp_log_file_name(std::string_view tp_name);

class TpLogFiles {
 public:
  // The folder is borrowed and must outlive this object.
  TpLogFiles(const PrivateFolder& state_folder, TpLogBounds bounds)
      : folder_(state_folder), bounds_(bounds) {}

  struct Opened {
    int fd = -1;              // the caller's to close
    std::int64_t offset = 0;  // the log's size when it was opened: where this run's output begins
    bool rotated = false;     // the log was rotated before this run
  };
  // Opens TP tp_name's log for a new run (appending, created with mode 0600), rotating it first
  // when it has reached the bound. fd -1 and a reason in error when the name cannot be a file name
  // or the log cannot be rotated or opened.
  Opened open_for_run(const std::string& tp_name, std::string& error);

 private:
  const PrivateFolder& folder_;
  TpLogBounds bounds_;
};

}  // namespace tavrin::node
