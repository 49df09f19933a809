// The node's persistent state in SQLite under its state directory: side information, the
// message log and the runs of the transaction programs the attach manager started. Every
// statement is prepared with bound parameters. Writes are committed before the call returns, so
// what a program was told is stored survives a crash or restart of the node.
//
// The message log and the runs are bounded in rows (StoreBounds): the write that adds one past
// the bound removes the oldest in the same transaction, so the newest are always kept whole.
// A write that fails (a full disk, a locked or read-only database) returns false and is told,
// with what was being written and why, to the write-failure reporter the owner sets.
//
// The store/ folder is the node's files (the state database, private folders and files); it knows
// nothing of conversations, programs or the local protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace tavrin::node {

class PrivateFolder;

// One run of a started transaction program: where its output begins in the TP's log file
// (tp-NAME.log), and how it ended.
struct TpRun {
  enum class End { kRunning, kExited, kUnknown };  // kUnknown: the node stopped before it did
  std::int64_t id = 0;
  std::string tp_name;
  std::int64_t time = 0;        // when it started, seconds since the epoch, UTC
  std::int64_t pid = 0;
  std::string partner;          // the fully qualified LU name that allocated the conversation
  std::int64_t log_offset = 0;  // the log file's size when the run started
  // The file that holds the run's output: 0 tp-NAME.log, N its N-th rotated file (tp-NAME.log.N).
  std::uint32_t log_file = 0;
  End end = End::kRunning;
  int exit_code = 0;            // kExited: the exit status, or 128 + the signal that ended it
};

struct StoredSideInfo {
  std::string sym_dest_name;  // trimmed of trailing blanks, 1-8 characters
  std::string partner_lu;     // as given (17 characters at most, trimmed)
  std::uint32_t tp_name_type = 0;
  std::string tp_name;        // trimmed, at most 64
  std::string mode;           // trimmed, at most 8
  std::uint32_t security_type = 0;
  std::string user_id;        // trimmed, at most 8
  // The password is never stored in the clear: only whether one was given.
  bool has_password = false;
};

struct LogEntry {
  std::int64_t id = 0;
  std::int64_t time = 0;       // seconds since the epoch, UTC
  std::string origin;          // the program's name as it gave it (8 characters, trimmed)
  std::string message_file;    // e.g. "APC"
  std::uint16_t message_number = 0;
  std::uint8_t action = 0;
  std::vector<std::uint8_t> inserts;  // the insert block as the program passed it
};

// How many rows of the growing tables are kept, the newest.
struct StoreBounds {
  std::uint32_t tp_runs = 10000;
  std::uint32_t message_log = 100000;
};

// One store serves every event loop of the node: each public call holds the store's lock
// while it runs (side information is read and written from any loop; nothing on a
// conversation's path touches the store).
class StateStore {
 public:
  StateStore() = default;
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Opens (creating if needed) <state_dir>/state.db, the folder checked as private_folder.h says
  // (created with mode 0700; neither it nor the database may be a link or another user's).
  // False and a reason on failure.
  bool open(const std::string& state_dir, std::string& error);
  // The same in a folder already opened and checked.
  bool open(const PrivateFolder& state_folder, std::string& error);
  void close();

  // How long a write waits for another writer's lock before it fails (2 s until this is called);
  // it holds from the next open, and at once for a store that is open.
  void set_busy_timeout(std::chrono::milliseconds wait);

  // Sets the bounds and removes at once what lies past them (a bound lowered since the last
  // start). Until it is called the defaults hold.
  void set_bounds(const StoreBounds& bounds);

  // Called with a one-line description of each failed write; none by default.
  using WriteFailure = std::function<void(const std::string&)>;
  void set_write_failure_reporter(WriteFailure reporter) { report_ = std::move(reporter); }

  // Side information. define replaces an entry of the same name.
  bool define_side_info(const StoredSideInfo& entry);
  std::optional<StoredSideInfo> find_side_info(const std::string& sym_dest_name) const;
  // The n-th entry (1-based) in name order, or nothing.
  std::optional<StoredSideInfo> side_info_at(std::uint32_t number) const;
  enum class Deleted { kDeleted, kNotFound, kFailed };
  Deleted delete_side_info(const std::string& sym_dest_name);
  std::vector<StoredSideInfo> all_side_info() const;
  // Loads the network file's entries: each is defined unless the store already has one of that
  // name (a definition made at run time wins over the file's after a restart).
  void seed_side_info(const std::vector<StoredSideInfo>& entries);

  // Message log. The observer hears each entry once it is stored.
  bool append_log(const LogEntry& entry);
  void set_log_observer(std::function<void(const LogEntry&)> observer) {
    log_observer_ = std::move(observer);
  }
  // The newest `limit` entries in time order (oldest first); limit 0: all.
  std::vector<LogEntry> log_entries(std::size_t limit) const;

  // Runs of started transaction programs. add_tp_run stores a run (its end is ignored: it is
  // running) and gives its id; end_tp_run records its exit code.
  std::optional<std::int64_t> add_tp_run(const TpRun& run);
  bool end_tp_run(std::int64_t id, int exit_code);
  // Marks every run still recorded as running as ended in an unknown way; for a node starting,
  // whose earlier life took its programs down with it.
  void end_unfinished_tp_runs();
  // The runs of one TP name, oldest first.
  std::vector<TpRun> tp_runs(const std::string& tp_name) const;
  // The TP's log was rotated: the output of each of its runs is now one rotated file further.
  bool tp_log_rotated(const std::string& tp_name);

 private:
  struct Database;
  mutable std::recursive_mutex lock_;
  std::function<void(const LogEntry&)> log_observer_;
  // Reports a failed write of `what` with the database's reason; returns false.
  bool failed(const std::string& what) const;
  // Runs the bound `insert` (giving its row id), then `prune` with the bound, in one transaction.
  // False when a step fails: the transaction is then still open for the caller to report the
  // reason and roll it back.
  bool insert_bounded(sqlite3_stmt* insert, sqlite3_stmt* prune, std::uint32_t bound,
                      std::int64_t* id = nullptr);
  // Rolls back the transaction under way, if any.
  void rollback();
  Database* db_ = nullptr;
  std::chrono::milliseconds busy_timeout_{2000};
  StoreBounds bounds_;
  WriteFailure report_;
};

}  // namespace tavrin::node
