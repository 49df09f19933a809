// The node's persistent state in SQLite under its state directory: side information and the
// message log. Every statement is prepared with bound parameters. Writes are committed before the
// call returns, so what a program was told is stored survives a crash or restart of the node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::node {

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

  // Opens (creating if needed) <state_dir>/state.db. False and a reason on failure.
  bool open(const std::string& state_dir, std::string& error);
  void close();

  // Side information. define replaces an entry of the same name.
  bool define_side_info(const StoredSideInfo& entry);
  std::optional<StoredSideInfo> find_side_info(const std::string& sym_dest_name) const;
  // The n-th entry (1-based) in name order, or nothing.
  std::optional<StoredSideInfo> side_info_at(std::uint32_t number) const;
  // False when no entry has that name.
  bool delete_side_info(const std::string& sym_dest_name);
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
  Database* db_ = nullptr;
};

}  // namespace tavrin::node
