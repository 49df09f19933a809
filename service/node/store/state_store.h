// The node's persistent state in SQLite under its state directory: side information and the
// message log. Every statement is prepared with bound parameters. Writes are committed before the
// call returns, so what a program was told is stored survives a crash or restart of the node.
// A write that fails (a full disk, a locked or read-only database) returns false and is told,
// with what was being written and why, to the write-failure reporter the owner sets.
//
// The store/ folder is the node's files (the state database, private folders and files); it knows
// nothing of conversations, programs or the local protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::node {

class PrivateFolder;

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

  // Message log.
  bool append_log(const LogEntry& entry);
  // The newest `limit` entries in time order (oldest first); limit 0: all.
  std::vector<LogEntry> log_entries(std::size_t limit) const;

 private:
  struct Database;
  // Reports a failed write of `what` with the database's reason; returns false.
  bool failed(const std::string& what) const;
  Database* db_ = nullptr;
  WriteFailure report_;
};

}  // namespace tavrin::node
