/*
 * Keeps side information, the message log and the runs of transaction programs in one SQLite
 * database. Opening checks the file, brings its schema up to date and prepares the statements
 * once; until that has succeeded the store counts as closed and its methods answer with a failure
 * or nothing. Each method takes the same recursive lock, borrows a prepared statement through Use,
 * binds, steps and lets Use reset it. Inserts into the two growing tables run in a transaction
 * together with the removal of their oldest rows, and the caller rolls back when that fails.
 */
#include "state_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>

#include "private_folder/private_folder.h"

namespace tavrin::node {
namespace {

// The schema this code writes and reads, kept in PRAGMA user_version. A database of a newer
// version is refused rather than read half-understood.
constexpr int kSchemaVersion = 3;

// Version 1: side information and the message log.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE side_info (
  sym_dest_name TEXT PRIMARY KEY NOT NULL,
  partner_lu    TEXT NOT NULL,
  tp_name_type  INTEGER NOT NULL,
  tp_name       TEXT NOT NULL,
  mode          TEXT NOT NULL,
  security_type INTEGER NOT NULL,
  user_id       TEXT NOT NULL,
  has_password  INTEGER NOT NULL
);
CREATE TABLE message_log (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  time           INTEGER NOT NULL,
  origin         TEXT NOT NULL,
  message_file   TEXT NOT NULL,
  message_number INTEGER NOT NULL,
  action         INTEGER NOT NULL,
  inserts        BLOB NOT NULL
);
PRAGMA user_version = 1;
)sql";

// Version 2 adds the runs of started transaction programs. end_state: 0 running, 1 exited (with
// exit_code), 2 unknown.
constexpr const char* kAddTpRuns = R"sql(
CREATE TABLE tp_runs (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  tp_name     TEXT NOT NULL,
  time        INTEGER NOT NULL,
  pid         INTEGER NOT NULL,
  partner     TEXT NOT NULL,
  log_offset  INTEGER NOT NULL,
  end_state   INTEGER NOT NULL,
  exit_code   INTEGER NOT NULL
);
CREATE INDEX tp_runs_by_name ON tp_runs (tp_name, id);
PRAGMA user_version = 2;
)sql";

// Version 3 records which file of a rotated TP log holds each run's output: 0 the log itself, N
// its N-th rotated file.
constexpr const char* kAddRunLogFile = R"sql(
ALTER TABLE tp_runs ADD COLUMN log_file INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 3;
)sql";

// The values of tp_runs.end_state. The prepared INSERT and UPDATE write 0 and 1 as literals, so a
// change here must be made in those statements as well, and existing databases hold the old
// values.
constexpr int kRunRunning = 0;
constexpr int kRunExited = 1;
constexpr int kRunUnknown = 2;

// The order matters: bind_side_info binds parameters 1 to 8 and read_side_info reads columns 0 to
// 7 by position in this list.
constexpr const char* kSideInfoColumns =
    "sym_dest_name, partner_lu, tp_name_type, tp_name, mode, security_type, user_id, has_password";

// Field widths of a side-information entry as programs pass it.
constexpr std::size_t kSymDestNameWidth = 8;
constexpr std::size_t kPartnerLuWidth = 17;
constexpr std::size_t kTpNameWidth = 64;
constexpr std::size_t kModeWidth = 8;
constexpr std::size_t kUserIdWidth = 8;

// Drops trailing blanks only, so "PAY     " and "PAY" name the same entry; a text of blanks alone
// becomes empty.
std::string trimmed(const std::string& text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Drops trailing NULs as well as blanks. The length 2 is given because a string built from the
// literal alone would end at the NUL and hold just the blank.
std::string trimmed_field(const std::string& text) {
  const auto end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

// Owns the connection and the statements prepared on it. The pointers start as null, so an open
// that stops halfway can be undone by destroying the object.
struct StateStore::Database {
  sqlite3* handle = nullptr;
  std::string path;
  sqlite3_stmt* define = nullptr;
  sqlite3_stmt* seed = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* at = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* all = nullptr;
  sqlite3_stmt* append = nullptr;
  sqlite3_stmt* newest = nullptr;
  sqlite3_stmt* add_run = nullptr;
  sqlite3_stmt* end_run = nullptr;
  sqlite3_stmt* runs = nullptr;
  sqlite3_stmt* shift_runs = nullptr;
  sqlite3_stmt* prune_log = nullptr;
  sqlite3_stmt* prune_runs = nullptr;

  // Statements are finalized before the connection closes. Finalizing or closing null does
  // nothing, which covers the ones never prepared.
  ~Database() {
    for (sqlite3_stmt* statement : {define, seed, find, at, remove, all, append, newest, add_run,
                                    end_run, runs, shift_runs, prune_log, prune_runs}) {
      sqlite3_finalize(statement);
    }
    sqlite3_close_v2(handle);
  }

  // SQLite keeps the message of the latest call on the connection, so this must be read before
  // another call replaces it.
  std::string last_error() const { return path + ": " + sqlite3_errmsg(handle); }

  // Runs all statements in the text, as the schema scripts need. SQLite allocates the message,
  // which is freed here after it has been copied into error.
  bool exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = path + ": " + (message != nullptr ? message : sqlite3_errmsg(handle));
    sqlite3_free(message);
    return false;
  }

  // The persistent flag tells SQLite that the statement will be kept and used many times.
  bool prepare(const std::string& sql, sqlite3_stmt*& statement, std::string& error) {
    if (sqlite3_prepare_v3(handle, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) == SQLITE_OK) {
      return true;
    }
    error = last_error();
    return false;
  }

  // Reads one integer a PRAGMA or query returns.
  bool query_int(const char* sql, int& value, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (!prepare(sql, statement, error)) return false;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) value = sqlite3_column_int(statement, 0);
    if (rc != SQLITE_ROW) error = last_error();
    sqlite3_finalize(statement);
    return rc == SQLITE_ROW;
  }

  // quick_check returns the single row "ok" for a sound database and otherwise rows that describe
  // problems, of which the first goes into the error. A null text is read as empty and so counts
  // as damage.
  bool check_integrity(std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (!prepare("PRAGMA quick_check", statement, error)) return false;
    const int rc = sqlite3_step(statement);
    std::string result;
    if (rc == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) {
      error = last_error();
      return false;
    }
    if (result != "ok") {
      error = path + ": the database is damaged (" + result + ")";
      return false;
    }
    return true;
  }

  // Brings an older database up to kSchemaVersion in one transaction. Each script sets
  // user_version itself, and that is rolled back along with the tables, so a failure leaves the
  // database at the version it had.
  bool migrate(std::string& error) {
    int version = 0;
    if (!query_int("PRAGMA user_version", version, error)) return false;
    if (version == kSchemaVersion) return true;
    if (version > kSchemaVersion) {
      error = path + ": written by a newer tavrind (schema version " + std::to_string(version) +
              ", this one knows " + std::to_string(kSchemaVersion) + ")";
      return false;
    }
    // Takes the write lock at the start, so that no other connection can write between the steps.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    std::string ignored;
    // A new, empty database has version 0 and runs all three scripts; version 1 skips the first,
    // version 2 runs just the last. The last needs no test, because version 3 and above have
    // returned already. A new script has to come after it and give it a test of its own.
    if ((version < 1 && !exec(kCreateSchema, error)) || (version < 2 && !exec(kAddTpRuns, error)) ||
        !exec(kAddRunLogFile, error)) {
      // The rollback's own error goes to a separate string, so that error keeps the reason of the
      // step that failed.
      exec("ROLLBACK", ignored);
      return false;
    }
    return exec("COMMIT", error);
  }

  // Must follow migrate, since preparing a statement fails when a table or column it names does
  // not exist yet. define replaces an entry of the same name and seed leaves it as it is. newest
  // picks the highest ids in its inner query and puts them back in ascending order in the outer
  // one.
  bool prepare_all(std::string& error) {
    const std::string columns = kSideInfoColumns;
    return prepare("INSERT OR REPLACE INTO side_info (" + columns +
                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   define, error) &&
           prepare("INSERT OR IGNORE INTO side_info (" + columns +
                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   seed, error) &&
           prepare("SELECT " + columns + " FROM side_info WHERE sym_dest_name = ?1", find, error) &&
           prepare("SELECT " + columns + " FROM side_info ORDER BY sym_dest_name LIMIT 1 OFFSET ?1",
                   at, error) &&
           prepare("DELETE FROM side_info WHERE sym_dest_name = ?1", remove, error) &&
           prepare("SELECT " + columns + " FROM side_info ORDER BY sym_dest_name", all, error) &&
           prepare(
               "INSERT INTO message_log (time, origin, message_file, message_number, action, "
               "inserts) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
               append, error) &&
           prepare(
               "SELECT id, time, origin, message_file, message_number, action, inserts FROM "
               "(SELECT * FROM message_log ORDER BY id DESC LIMIT ?1) ORDER BY id",
               newest, error) &&
           prepare(
               "INSERT INTO tp_runs (tp_name, time, pid, partner, log_offset, end_state, "
               "exit_code) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0)",
               add_run, error) &&
           prepare("UPDATE tp_runs SET end_state = 1, exit_code = ?2 WHERE id = ?1", end_run,
                   error) &&
           prepare(
               "SELECT id, tp_name, time, pid, partner, log_offset, end_state, exit_code, "
               "log_file FROM tp_runs WHERE tp_name = ?1 ORDER BY id",
               runs, error) &&
           prepare("UPDATE tp_runs SET log_file = log_file + 1 WHERE tp_name = ?1", shift_runs,
                   error) &&
           // Ids only grow, so the newest N rows are those within N of the largest id.
           prepare("DELETE FROM message_log WHERE id <= (SELECT max(id) FROM message_log) - ?1",
                   prune_log, error) &&
           prepare("DELETE FROM tp_runs WHERE id <= (SELECT max(id) FROM tp_runs) - ?1",
                   prune_runs, error);
  }
};

namespace {

// Resets a statement on every way out of a use of it.
class Use {
 public:
  explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
  // A statement must be reset before it can be bound again, and one left in the middle of its rows
  // would keep its read transaction open. Clearing the bindings keeps one call's values out of the
  // next.
  ~Use() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  // A copy would reset the statement a second time, possibly during another use.
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite3_stmt* operator*() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

// The length is passed, so a NUL inside the text does not cut it short. SQLITE_TRANSIENT makes
// SQLite take its own copy, which lets callers pass temporaries such as the result of trimmed.
bool bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

// The text is fetched before its length, so that the length is that of the converted text. Null
// becomes an empty string.
std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The entry as it is stored: names trimmed; nothing when a field does not fit its width.
std::optional<StoredSideInfo> normalised(const StoredSideInfo& entry) {
  StoredSideInfo out = entry;
  out.sym_dest_name = trimmed(entry.sym_dest_name);
  out.partner_lu = trimmed(entry.partner_lu);
  out.tp_name = trimmed(entry.tp_name);
  out.mode = trimmed(entry.mode);
  out.user_id = trimmed(entry.user_id);
  // Widths are checked after trimming, so padding never makes a name too long: ten characters
  // ending in two blanks fit the width of 8. The symbolic name is the key and may not be empty;
  // the other names may.
  if (out.sym_dest_name.empty() || out.sym_dest_name.size() > kSymDestNameWidth ||
      out.partner_lu.size() > kPartnerLuWidth || out.tp_name.size() > kTpNameWidth ||
      out.mode.size() > kModeWidth || out.user_id.size() > kUserIdWidth) {
    return std::nullopt;
  }
  return out;
}

bool bind_side_info(sqlite3_stmt* statement, const StoredSideInfo& entry) {
  return bind_text(statement, 1, entry.sym_dest_name) &&
         bind_text(statement, 2, entry.partner_lu) &&
         sqlite3_bind_int64(statement, 3, entry.tp_name_type) == SQLITE_OK &&
         bind_text(statement, 4, entry.tp_name) && bind_text(statement, 5, entry.mode) &&
         sqlite3_bind_int64(statement, 6, entry.security_type) == SQLITE_OK &&
         bind_text(statement, 7, entry.user_id) &&
         sqlite3_bind_int(statement, 8, entry.has_password ? 1 : 0) == SQLITE_OK;
}

// Result columns count from 0, while the bound parameters count from 1. The two unsigned fields
// are read as 64-bit integers so that values above 2147483647 survive.
StoredSideInfo read_side_info(sqlite3_stmt* statement) {
  StoredSideInfo entry;
  entry.sym_dest_name = column_text(statement, 0);
  entry.partner_lu = column_text(statement, 1);
  entry.tp_name_type = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 2));
  entry.tp_name = column_text(statement, 3);
  entry.mode = column_text(statement, 4);
  entry.security_type = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 5));
  entry.user_id = column_text(statement, 6);
  entry.has_password = sqlite3_column_int(statement, 7) != 0;
  return entry;
}

// For statements that yield at most one row. An error while stepping gives the same empty result
// as no row.
std::optional<StoredSideInfo> single_side_info(sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_ROW) return std::nullopt;
  return read_side_info(statement);
}

}  // namespace

StateStore::~StateStore() { close(); }

// May be called again or before any open, since deleting null does nothing. Both open methods call
// it while they hold the lock, which is one reason the lock is recursive.
void StateStore::close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  delete db_;
  db_ = nullptr;
}

bool StateStore::open(const std::string& state_dir, std::string& error) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The old database is closed before the new folder is looked at, so a failed open leaves the
  // store closed and not on its former database.
  close();
  if (state_dir.empty()) {
    error = "no state folder given";
    return false;
  }
  PrivateFolder folder;
  if (!open_private_folder(nullptr, state_dir, folder, error)) return false;
  return open(folder, error);
}

bool StateStore::open(const PrivateFolder& state_folder, std::string& error) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  close();
  constexpr const char* kFileName = "state.db";
  // Held locally until every step has succeeded: an early return destroys it and closes the
  // connection, and db_ stays null.
  auto db = std::make_unique<Database>();
  db->path = state_folder.path() + "/" + kFileName;
  // Created here first, in the checked folder, so that it is private from the start: SQLite gives
  // its journal files the database's mode.
  const int fd = open_private_file(state_folder, kFileName, O_RDWR | O_CREAT, error);
  if (fd < 0) return false;
  ::close(fd);
  // SQLite opens its journal files by name beside the database: none may be a link either.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (!check_private_entry(state_folder, std::string(kFileName) + suffix, error)) return false;
  }

  // The create flag is left out because the file exists by now. SQLite takes an empty file as a
  // new database with version 0, for which migrate then builds the tables.
  if (sqlite3_open_v2(db->path.c_str(), &db->handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it carries the reason;
    // without one there is just the path to report.
    error = db->handle != nullptr ? db->last_error() : db->path + ": cannot open";
    return false;
  }
  sqlite3_extended_result_codes(db->handle, 1);
  // Set before the first query, so that the integrity check and the migration also wait for a lock
  // held by another connection.
  sqlite3_busy_timeout(db->handle, static_cast<int>(busy_timeout_.count()));
  // Every change is in its own transaction, written through before the call returns.
  if (!db->check_integrity(error) || !db->exec("PRAGMA journal_mode = WAL", error) ||
      !db->exec("PRAGMA synchronous = FULL", error) || !db->migrate(error) ||
      !db->prepare_all(error)) {
    return false;
  }
  db_ = db.release();
  return true;
}

// Works in either order with open: the value is kept for the next open and applied at once to a
// database that is already open.
void StateStore::set_busy_timeout(std::chrono::milliseconds wait) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  busy_timeout_ = wait;
  if (db_ != nullptr) sqlite3_busy_timeout(db_->handle, static_cast<int>(busy_timeout_.count()));
}

// Reports through report_ when one is set, and returns false so that a caller can return it
// directly. It needs an open database and must run before any further SQLite call, such as a
// rollback, replaces the message.
bool StateStore::failed(const std::string& what) const {
  if (report_) report_("cannot " + what + " in " + db_->last_error());
  return false;
}

// Prunes both tables at once, so a lowered bound takes effect without waiting for the next insert.
// A failure in one is reported and the other is still pruned. On a closed store the bounds are
// just remembered, and they apply from the next insert after opening.
void StateStore::set_bounds(const StoreBounds& bounds) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  bounds_ = bounds;
  if (db_ == nullptr) return;
  for (const auto& [statement, bound, what] :
       {std::tuple{db_->prune_log, bounds.message_log, "the message log"},
        std::tuple{db_->prune_runs, bounds.tp_runs, "the recorded TP runs"}}) {
    Use use(statement);
    if (sqlite3_bind_int64(*use, 1, bound) != SQLITE_OK || sqlite3_step(*use) != SQLITE_DONE) {
      failed(std::string("remove the oldest entries of ") + what);
    }
  }
}

// Expects insert to be bound already, and its caller resets it. The new row and the removal of old
// ones commit together. On false a transaction may still be open, so the caller must report the
// failure and then call rollback.
bool StateStore::insert_bounded(sqlite3_stmt* insert, sqlite3_stmt* prune, std::uint32_t bound,
                                std::int64_t* id) {
  std::string ignored;
  if (!db_->exec("BEGIN IMMEDIATE", ignored)) return false;
  if (sqlite3_step(insert) != SQLITE_DONE) return false;
  if (id != nullptr) *id = sqlite3_last_insert_rowid(db_->handle);
  Use use(prune);
  // With a bound of 1000 and a newest id of 1200, the rows up to id 200 go and 201 to 1200 stay.
  return sqlite3_bind_int64(*use, 1, bound) == SQLITE_OK && sqlite3_step(*use) == SQLITE_DONE &&
         db_->exec("COMMIT", ignored);
}

void StateStore::rollback() {
  // Autocommit is on when no transaction is open, either because BEGIN failed or because SQLite
  // has already rolled back by itself; a ROLLBACK then would be an error.
  if (sqlite3_get_autocommit(db_->handle) != 0) return;
  std::string ignored;
  db_->exec("ROLLBACK", ignored);
}

// An entry that does not fit the widths is refused without a report; a database failure is
// reported. An existing entry of the same trimmed name is replaced as a whole.
bool StateStore::define_side_info(const StoredSideInfo& entry) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return false;
  const auto stored = normalised(entry);
  if (!stored) return false;
  Use use(db_->define);
  if (!bind_side_info(*use, *stored) || sqlite3_step(*use) != SQLITE_DONE) {
    return failed("store side information " + stored->sym_dest_name);
  }
  return true;
}

// The name is trimmed as it was when stored, so a blank-padded name finds its entry.
std::optional<StoredSideInfo> StateStore::find_side_info(const std::string& sym_dest_name) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return std::nullopt;
  Use use(db_->find);
  if (!bind_text(*use, 1, trimmed(sym_dest_name))) return std::nullopt;
  return single_side_info(*use);
}

// Numbers count from 1 in the order of the names, so 3 becomes OFFSET 2. The number shifts when an
// entry before it is added or deleted. 0 is refused, because SQLite treats a negative offset as 0
// and would return the first entry.
std::optional<StoredSideInfo> StateStore::side_info_at(std::uint32_t number) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr || number == 0) return std::nullopt;
  Use use(db_->at);
  if (sqlite3_bind_int64(*use, 1, static_cast<sqlite3_int64>(number) - 1) != SQLITE_OK) {
    return std::nullopt;
  }
  return single_side_info(*use);
}

StateStore::Deleted StateStore::delete_side_info(const std::string& sym_dest_name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return Deleted::kFailed;
  const std::string name = trimmed(sym_dest_name);
  Use use(db_->remove);
  if (!bind_text(*use, 1, name) || sqlite3_step(*use) != SQLITE_DONE) {
    failed("delete side information " + name);
    return Deleted::kFailed;
  }
  // Deleting a name that does not exist succeeds in SQLite, so the count of changed rows tells the
  // two answers apart.
  return sqlite3_changes(db_->handle) > 0 ? Deleted::kDeleted : Deleted::kNotFound;
}

std::vector<StoredSideInfo> StateStore::all_side_info() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<StoredSideInfo> entries;
  if (db_ == nullptr) return entries;
  Use use(db_->all);
  while (sqlite3_step(*use) == SQLITE_ROW) entries.push_back(read_side_info(*use));
  return entries;
}

// Adds entries whose names are not stored yet and leaves existing ones alone, so definitions made
// by programs survive another seeding. The batch is one transaction: a database failure on one
// entry undoes them all, while an entry that does not fit its widths is skipped.
void StateStore::seed_side_info(const std::vector<StoredSideInfo>& entries) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return;
  std::string error;
  if (!db_->exec("BEGIN IMMEDIATE", error)) {
    failed("store the network file's side information");
    return;
  }
  bool all_written = true;
  for (const StoredSideInfo& entry : entries) {
    const auto stored = normalised(entry);
    if (!stored) continue;
    Use use(db_->seed);
    if (!bind_side_info(*use, *stored) || sqlite3_step(*use) != SQLITE_DONE) {
      // Reported here, before the rollback below replaces SQLite's message.
      failed("store side information " + stored->sym_dest_name);
      all_written = false;
      break;
    }
  }
  if (all_written && db_->exec("COMMIT", error)) return;
  // Reached with all_written still true only when COMMIT failed; a failed entry has been reported
  // in the loop.
  if (all_written) failed("store the network file's side information");
  db_->exec("ROLLBACK", error);
}

bool StateStore::append_log(const LogEntry& entry) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return false;
  Use use(db_->append);
  // An empty vector may give a null pointer, which SQLite would bind as NULL and the NOT NULL
  // column would refuse. The empty literal with length 0 stores an empty blob instead.
  const auto* inserts = entry.inserts.empty() ? nullptr : entry.inserts.data();
  const bool written =
      sqlite3_bind_int64(*use, 1, entry.time) == SQLITE_OK &&
      bind_text(*use, 2, trimmed_field(entry.origin)) &&
      bind_text(*use, 3, trimmed_field(entry.message_file)) &&
      sqlite3_bind_int(*use, 4, entry.message_number) == SQLITE_OK &&
      sqlite3_bind_int(*use, 5, entry.action) == SQLITE_OK &&
      sqlite3_bind_blob(*use, 6, inserts == nullptr ? "" : static_cast<const void*>(inserts),
                        static_cast<int>(entry.inserts.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
      insert_bounded(*use, db_->prune_log, bounds_.message_log);
  // A failed bind ends here too, before any transaction was begun; rollback then finds none open
  // and does nothing.
  if (!written) {
    failed("write message " + trimmed_field(entry.message_file) + " " +
           std::to_string(entry.message_number) + " of " + trimmed_field(entry.origin) +
           " to the message log");
    rollback();
    return false;
  }
  // Called after the commit, so the observer sees only messages that are stored, and still under
  // the lock. It gets the names as trimmed for the table, but the id is the caller's and not the
  // new row's.
  if (log_observer_) {
    LogEntry stored = entry;
    stored.origin = trimmed_field(entry.origin);
    stored.message_file = trimmed_field(entry.message_file);
    log_observer_(stored);
  }
  return true;
}

// Returns the newest entries, oldest first: a limit of 50 over ids 1 to 200 gives 151 to 200.
std::vector<LogEntry> StateStore::log_entries(std::size_t limit) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<LogEntry> entries;
  if (db_ == nullptr) return entries;
  Use use(db_->newest);
  // SQLite reads a negative LIMIT as no limit, so 0 asks for the whole log.
  const sqlite3_int64 rows = limit == 0 ? -1 : static_cast<sqlite3_int64>(limit);
  if (sqlite3_bind_int64(*use, 1, rows) != SQLITE_OK) return entries;
  while (sqlite3_step(*use) == SQLITE_ROW) {
    LogEntry entry;
    entry.id = sqlite3_column_int64(*use, 0);
    entry.time = sqlite3_column_int64(*use, 1);
    entry.origin = column_text(*use, 2);
    entry.message_file = column_text(*use, 3);
    entry.message_number = static_cast<std::uint16_t>(sqlite3_column_int(*use, 4));
    entry.action = static_cast<std::uint8_t>(sqlite3_column_int(*use, 5));
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(*use, 6));
    const int size = sqlite3_column_bytes(*use, 6);
    // SQLite returns a null pointer for a blob of length 0; inserts then stays empty.
    if (blob != nullptr && size > 0) entry.inserts.assign(blob, blob + size);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Stores the run as running, in log file 0 through the column's default, and prunes the oldest
// runs across all program names. The returned id is what end_tp_run needs.
std::optional<std::int64_t> StateStore::add_tp_run(const TpRun& run) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return std::nullopt;
  Use use(db_->add_run);
  std::int64_t id = 0;
  const bool written = bind_text(*use, 1, run.tp_name) &&
                       sqlite3_bind_int64(*use, 2, run.time) == SQLITE_OK &&
                       sqlite3_bind_int64(*use, 3, run.pid) == SQLITE_OK &&
                       bind_text(*use, 4, run.partner) &&
                       sqlite3_bind_int64(*use, 5, run.log_offset) == SQLITE_OK &&
                       insert_bounded(*use, db_->prune_runs, bounds_.tp_runs, &id);
  if (!written) {
    failed("record the start of " + run.tp_name + " (process " + std::to_string(run.pid) + ")");
    rollback();
    return std::nullopt;
  }
  return id;
}

// An id whose row has been pruned meanwhile matches nothing, and the answer is still true.
bool StateStore::end_tp_run(std::int64_t id, int exit_code) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return false;
  Use use(db_->end_run);
  if (sqlite3_bind_int64(*use, 1, id) != SQLITE_OK ||
      sqlite3_bind_int(*use, 2, exit_code) != SQLITE_OK || sqlite3_step(*use) != SQLITE_DONE) {
    return failed("record the end of run " + std::to_string(id));
  }
  return true;
}

// Marks every run still recorded as running as unknown, whoever added it. It therefore belongs
// before the first add_tp_run of a new start, or live runs would be marked too.
void StateStore::end_unfinished_tp_runs() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return;
  std::string error;
  const std::string sql = "UPDATE tp_runs SET end_state = " + std::to_string(kRunUnknown) +
                          " WHERE end_state = " + std::to_string(kRunRunning);
  if (!db_->exec(sql.c_str(), error)) failed("close the runs of an earlier start");
}

// Matches the name exactly as add_tp_run stored it, without trimming, and returns the runs in the
// order they were added.
std::vector<TpRun> StateStore::tp_runs(const std::string& tp_name) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<TpRun> runs;
  if (db_ == nullptr) return runs;
  Use use(db_->runs);
  if (!bind_text(*use, 1, tp_name)) return runs;
  while (sqlite3_step(*use) == SQLITE_ROW) {
    TpRun run;
    run.id = sqlite3_column_int64(*use, 0);
    run.tp_name = column_text(*use, 1);
    run.time = sqlite3_column_int64(*use, 2);
    run.pid = sqlite3_column_int64(*use, 3);
    run.partner = column_text(*use, 4);
    run.log_offset = sqlite3_column_int64(*use, 5);
    const int state = sqlite3_column_int(*use, 6);
    // A value other than running or exited reads as unknown.
    run.end = state == kRunExited    ? TpRun::End::kExited
              : state == kRunRunning ? TpRun::End::kRunning
                                     : TpRun::End::kUnknown;
    run.exit_code = sqlite3_column_int(*use, 7);
    run.log_file = static_cast<std::uint32_t>(sqlite3_column_int64(*use, 8));
    runs.push_back(std::move(run));
  }
  return runs;
}

// Keeps the rows in step with a rotation that renames NAME to NAME.1 and so on: runs in file 0
// move to 1, those in 1 to 2. Call it once per rotation and before recording a run that writes to
// the new file, or that run would be counted as being in NAME.1. The number is not capped, so it
// can pass the last file that is kept.
bool StateStore::tp_log_rotated(const std::string& tp_name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (db_ == nullptr) return false;
  Use use(db_->shift_runs);
  if (!bind_text(*use, 1, tp_name) || sqlite3_step(*use) != SQLITE_DONE) {
    return failed("record the rotation of the log of " + tp_name);
  }
  return true;
}

}  // namespace tavrin::node
