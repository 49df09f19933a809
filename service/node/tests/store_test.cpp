// The node's state in SQLite: side information defined, replaced, found by name and by number,
// deleted and kept across a reopen; the network file's entries seeded under run-time ones; the
// message log in order; the runs of started programs, their ends, and a database of the first
// schema given the table for them; the bounds of the message log and the runs, and the runs of a
// rotated TP log; a damaged or unusable database refused with a reason; a failed write reported
// with what and why; and a state folder or database that is a link refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/state_store.h"

namespace tavrin::node {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/node_store_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    state_dir_ = (root_ / "state" / "NODEA").string();  // parents do not exist yet
  }
  void TearDown() override {
    store_.close();
    fs::remove_all(root_);
  }

  void open() {
    std::string error;
    ASSERT_TRUE(store_.open(state_dir_, error)) << error;
  }
  void reopen() {
    store_.close();
    open();
  }
  std::string db_path() const { return state_dir_ + "/state.db"; }

  // Every byte SQLite has written for the database: the file and its journals.
  std::string database_bytes() const {
    std::string bytes;
    for (const char* suffix : {"", "-wal", "-journal"}) {
      std::ifstream in(db_path() + suffix, std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

  fs::path root_;
  std::string state_dir_;
  StateStore store_;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

StoredSideInfo entry(const std::string& name, const std::string& tp_name = "ACCTCHK",
                     const std::string& mode = "#INTER") {
  StoredSideInfo e;
  e.sym_dest_name = name;
  e.partner_lu = "NET1.ENLU";
  e.tp_name = tp_name;
  e.mode = mode;
  return e;
}

TEST_F(StoreTest, SideInfoDefineReplaceFindDeleteAndReopen) {
  open();
  StoredSideInfo acct = entry("ACCTCHK ", "ACCTCHK        ", "#INTER  ");  // blank-padded fields
  acct.partner_lu = "NET1.ENLU        ";
  acct.tp_name_type = 1;
  acct.security_type = 2;
  acct.user_id = "CLERK   ";
  ASSERT_TRUE(store_.define_side_info(acct));
  ASSERT_TRUE(store_.define_side_info(entry("CPICSVR", "DOCVAULT")));

  auto found = store_.find_side_info("ACCTCHK");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->sym_dest_name, "ACCTCHK");
  EXPECT_EQ(found->partner_lu, "NET1.ENLU");
  EXPECT_EQ(found->tp_name, "ACCTCHK");
  EXPECT_EQ(found->mode, "#INTER");
  EXPECT_EQ(found->tp_name_type, 1u);
  EXPECT_EQ(found->security_type, 2u);
  EXPECT_EQ(found->user_id, "CLERK");
  EXPECT_TRUE(store_.find_side_info("ACCTCHK "));  // a padded name finds it too
  EXPECT_FALSE(store_.find_side_info("acctchk"));

  // Defining a name again replaces the entry.
  ASSERT_TRUE(store_.define_side_info(entry("ACCTCHK", "ACCTCHK2", "#BATCH")));
  EXPECT_EQ(store_.find_side_info("ACCTCHK")->mode, "#BATCH");
  EXPECT_EQ(store_.all_side_info().size(), 2u);

  // By number: 1-based, in name order, whatever the order of definition.
  ASSERT_TRUE(store_.define_side_info(entry("BBB")));
  EXPECT_FALSE(store_.side_info_at(0));
  EXPECT_EQ(store_.side_info_at(1)->sym_dest_name, "ACCTCHK");
  EXPECT_EQ(store_.side_info_at(2)->sym_dest_name, "BBB");
  EXPECT_EQ(store_.side_info_at(3)->sym_dest_name, "CPICSVR");
  EXPECT_FALSE(store_.side_info_at(4));

  EXPECT_EQ(store_.delete_side_info("BBB     "), StateStore::Deleted::kDeleted);
  EXPECT_EQ(store_.delete_side_info("BBB"), StateStore::Deleted::kNotFound);  // already gone
  EXPECT_FALSE(store_.find_side_info("BBB"));

  reopen();
  const auto all = store_.all_side_info();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].sym_dest_name, "ACCTCHK");
  EXPECT_EQ(all[0].tp_name, "ACCTCHK2");
  EXPECT_EQ(all[1].sym_dest_name, "CPICSVR");
}

TEST_F(StoreTest, SideInfoRefusesFieldsWiderThanTheEntry) {
  open();
  const StoredSideInfo too_wide[] = {entry("TOOLONGNAME"), entry(""), entry("        "),
                                     entry("X", std::string(65, 'T')),
                                     entry("X", "T", "MODENAME9")};
  for (const auto& e : too_wide) {
    EXPECT_FALSE(store_.define_side_info(e)) << "[" << e.sym_dest_name << "]";
  }
  StoredSideInfo partner = entry("X");
  partner.partner_lu = "NETWORK1.LUNAME123";  // 18 characters
  EXPECT_FALSE(store_.define_side_info(partner));
  EXPECT_TRUE(store_.all_side_info().empty());
  EXPECT_TRUE(store_.define_side_info(entry("EIGHTCHR", std::string(64, 'T'), "MODENAM8")));
}

TEST_F(StoreTest, SeedDoesNotOverwriteRunTimeDefinitions) {
  open();
  ASSERT_TRUE(store_.define_side_info(entry("CPICSVR", "CHANGED")));
  store_.seed_side_info({entry("CPICSVR", "DOCVAULT"), entry("ACCTCHK")});
  EXPECT_EQ(store_.find_side_info("CPICSVR")->tp_name, "CHANGED");
  EXPECT_EQ(store_.find_side_info("ACCTCHK")->tp_name, "ACCTCHK");

  // After a restart the file's entries are seeded again: a deleted one comes back, a changed one
  // keeps its change.
  ASSERT_EQ(store_.delete_side_info("ACCTCHK"), StateStore::Deleted::kDeleted);
  reopen();
  store_.seed_side_info({entry("CPICSVR", "DOCVAULT"), entry("ACCTCHK")});
  EXPECT_EQ(store_.find_side_info("CPICSVR")->tp_name, "CHANGED");
  EXPECT_TRUE(store_.find_side_info("ACCTCHK"));
}

TEST_F(StoreTest, WritesAreVisibleToAnotherConnectionAtOnce) {
  open();
  ASSERT_TRUE(store_.define_side_info(entry("CPICSVR")));
  LogEntry log;
  log.origin = "DOCVAULT";
  log.message_file = "APC";
  ASSERT_TRUE(store_.append_log(log));

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other,
                               "SELECT (SELECT count(*) FROM side_info), "
                               "(SELECT count(*) FROM message_log)",
                               -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  EXPECT_EQ(sqlite3_column_int(statement, 1), 1);
  sqlite3_finalize(statement);
  sqlite3_close(other);
}

TEST_F(StoreTest, PasswordIsKeptOnlyAsAFlag) {
  open();
  StoredSideInfo secured = entry("SECURED");
  secured.security_type = 2;
  secured.user_id = "USRMARK1";
  secured.has_password = true;
  ASSERT_TRUE(store_.define_side_info(secured));
  ASSERT_TRUE(store_.define_side_info(entry("OPEN")));
  EXPECT_TRUE(store_.find_side_info("SECURED")->has_password);
  EXPECT_FALSE(store_.find_side_info("OPEN")->has_password);

  // The grep sees what is stored (the user ID), and the schema has no place for a password.
  const std::string bytes = database_bytes();
  EXPECT_NE(bytes.find("USRMARK1"), std::string::npos);
  EXPECT_NE(bytes.find("has_password"), std::string::npos);
  std::string without_flag = bytes;
  for (auto at = without_flag.find("has_password"); at != std::string::npos;
       at = without_flag.find("has_password")) {
    without_flag.erase(at, 12);
  }
  EXPECT_EQ(without_flag.find("password"), std::string::npos);
}

TEST_F(StoreTest, LogAppendsAndReadsInOrder) {
  open();
  for (std::uint16_t n = 1; n <= 5; ++n) {
    LogEntry log;
    log.time = 1700000000 + n;
    log.origin = "DOCVAULT";
    log.message_file = "APC";
    log.message_number = n;
    log.action = 1;
    if (n == 5) log.inserts = {'C', 'M', 'R', 'C', 'V', ' ', ' ', 0, '1', '7', 0, 0xFF};
    ASSERT_TRUE(store_.append_log(log));
  }
  reopen();

  const auto all = store_.log_entries(0);
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].message_number, i + 1);
    EXPECT_EQ(all[i].time, static_cast<std::int64_t>(1700000001 + i));
    if (i > 0) {
      EXPECT_GT(all[i].id, all[i - 1].id);
    }
  }
  EXPECT_EQ(all[4].origin, "DOCVAULT");
  EXPECT_EQ(all[4].message_file, "APC");
  EXPECT_EQ(all[4].action, 1);
  EXPECT_EQ(all[4].inserts,
            (std::vector<std::uint8_t>{'C', 'M', 'R', 'C', 'V', ' ', ' ', 0, '1', '7', 0, 0xFF}));
  EXPECT_TRUE(all[0].inserts.empty());

  const auto newest = store_.log_entries(2);  // the newest two, oldest first
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].message_number, 4);
  EXPECT_EQ(newest[1].message_number, 5);
  EXPECT_EQ(store_.log_entries(50).size(), 5u);
}

TEST_F(StoreTest, StateIsPrivateToTheUser) {
  open();
  struct stat info {};
  ASSERT_EQ(stat(state_dir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root_ / "state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(db_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, UnusableDatabaseIsRefusedWithAReason) {
  fs::create_directories(state_dir_);
  std::string error;
  {
    std::ofstream out(db_path(), std::ios::binary);
    for (int i = 0; i < 512; ++i) out << "this is not a database file. ";
  }
  EXPECT_FALSE(store_.open(state_dir_, error));
  EXPECT_NE(error.find(db_path() + ": file is not a database"), std::string::npos) << error;
  EXPECT_FALSE(store_.define_side_info(entry("X")));  // a store that failed to open does nothing
  EXPECT_TRUE(store_.log_entries(0).empty());

  // A database of a later schema.
  fs::remove(db_path());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  EXPECT_FALSE(store_.open(state_dir_, error));
  EXPECT_NE(error.find("schema version 7"), std::string::npos) << error;

  // A state folder that is a file.
  const std::string file = (root_ / "plain").string();
  std::ofstream(file) << "x";
  EXPECT_FALSE(store_.open(file, error));
  EXPECT_EQ(error, file + ": not a folder");

  if (geteuid() != 0) {  // permissions do not stop root
    fs::remove(db_path());
    open();
    store_.close();
    ASSERT_EQ(chmod(db_path().c_str(), 0), 0);
    EXPECT_FALSE(store_.open(state_dir_, error));
    EXPECT_NE(error.find(db_path()), std::string::npos) << error;
  }
}

// Another connection holds the write lock past the store's busy wait (shortened here), as a full
// or failing disk would make every write fail: each write says so, to its caller and to the
// reporter.
TEST_F(StoreTest, FailedWritesAreReportedWithWhatAndWhy) {
  open();
  store_.set_busy_timeout(std::chrono::milliseconds(100));
  ASSERT_TRUE(store_.define_side_info(entry("KEPT")));
  std::vector<std::string> reports;
  store_.set_write_failure_reporter([&](const std::string& text) { reports.push_back(text); });

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  LogEntry log;
  log.origin = "DOCVAULT";
  log.message_file = "DFT";
  log.message_number = 4;
  EXPECT_FALSE(store_.append_log(log));
  EXPECT_FALSE(store_.define_side_info(entry("NEW")));
  EXPECT_EQ(store_.delete_side_info("KEPT"), StateStore::Deleted::kFailed);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], "cannot write message DFT 4 of DOCVAULT to the message log in " +
                            db_path() + ": database is locked");
  EXPECT_EQ(reports[1], "cannot store side information NEW in " + db_path() + ": database is locked");
  EXPECT_EQ(reports[2], "cannot delete side information KEPT in " + db_path() +
                            ": database is locked");
  // Nothing was half written, and the store works again once the lock is gone.
  EXPECT_TRUE(store_.log_entries(0).empty());
  EXPECT_TRUE(store_.find_side_info("KEPT"));
  EXPECT_TRUE(store_.append_log(log));
}

// A state folder someone else prepared with links: the store refuses it and the files the links
// name are untouched.
TEST_F(StoreTest, LinksInTheStateFolderAreRefused) {
  const fs::path victim = root_ / "victim";
  fs::create_directories(victim);
  fs::permissions(victim, fs::perms(0755));
  std::ofstream(victim / "file") << "victim's\n";
  const auto victim_file = [&] { return read_text(victim / "file"); };
  std::string error;

  // The state folder itself is a link to the victim's folder.
  fs::create_directories(root_ / "state");
  fs::create_directory_symlink(victim, state_dir_);
  EXPECT_FALSE(store_.open(state_dir_, error));
  EXPECT_EQ(error, state_dir_ + ": is a symbolic link; refused");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(victim / "state.db"));
  fs::remove(state_dir_);

  // The database, or one of its journals, is a link to the victim's file.
  for (const char* name : {"state.db", "state.db-wal", "state.db-journal"}) {
    SCOPED_TRACE(name);
    fs::remove_all(state_dir_);
    fs::create_directories(state_dir_);
    fs::create_symlink(victim / "file", fs::path(state_dir_) / name);
    EXPECT_FALSE(store_.open(state_dir_, error));
    EXPECT_EQ(error, state_dir_ + "/" + name +
                         (std::string(name) == "state.db" ? ": is a symbolic link; refused"
                                                          : ": not a regular file; refused"));
    EXPECT_EQ(victim_file(), "victim's\n");
  }
}

// Runs are kept per TP name in start order; an end is recorded once it comes, and runs the node
// never saw end (it stopped first) are told apart from those that ended.
TEST_F(StoreTest, TpRunsKeepTheirStartAndEnd) {
  open();
  TpRun run;
  run.tp_name = "ECHO";
  run.time = 1700000000;
  run.pid = 4242;
  run.partner = "NET1.NODEA";
  run.log_offset = 0;
  const auto first = store_.add_tp_run(run);
  ASSERT_TRUE(first);
  run.pid = 4343;
  run.log_offset = 120;
  const auto second = store_.add_tp_run(run);
  ASSERT_TRUE(second);
  run.tp_name = "OTHER";
  ASSERT_TRUE(store_.add_tp_run(run));
  EXPECT_TRUE(store_.end_tp_run(*first, 143));

  reopen();
  store_.end_unfinished_tp_runs();
  const auto runs = store_.tp_runs("ECHO");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].pid, 4242);
  EXPECT_EQ(runs[0].partner, "NET1.NODEA");
  EXPECT_EQ(runs[0].time, 1700000000);
  EXPECT_EQ(runs[0].end, TpRun::End::kExited);
  EXPECT_EQ(runs[0].exit_code, 143);
  EXPECT_EQ(runs[1].log_offset, 120);
  EXPECT_EQ(runs[1].end, TpRun::End::kUnknown);
  EXPECT_EQ(store_.tp_runs("OTHER").size(), 1u);
  EXPECT_TRUE(store_.tp_runs("NONE").empty());
}

// Each table keeps its newest rows up to its bound, counted after every write; a bound lowered
// since the last start takes effect when it is set. The entries kept are whole.
TEST_F(StoreTest, MessageLogAndRunsKeepTheirNewestRowsWithinTheBound) {
  open();
  store_.set_bounds(StoreBounds{3, 4});
  for (std::uint16_t n = 1; n <= 10; ++n) {
    LogEntry log;
    log.time = 1700000000 + n;
    log.origin = "DOCVAULT";
    log.message_file = "APC";
    log.message_number = n;
    log.inserts = {'C', 'M', 'R', 'C', 'V', static_cast<std::uint8_t>(n)};
    ASSERT_TRUE(store_.append_log(log));
    TpRun run;
    run.tp_name = n % 2 == 0 ? "EVEN" : "ODD";
    run.pid = n;
    ASSERT_TRUE(store_.add_tp_run(run));
    EXPECT_LE(store_.log_entries(0).size(), 4u);
  }
  const auto log = store_.log_entries(0);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].message_number, 7 + i);
    EXPECT_EQ(log[i].time, static_cast<std::int64_t>(1700000007 + i));
    EXPECT_EQ(log[i].inserts, (std::vector<std::uint8_t>{'C', 'M', 'R', 'C', 'V',
                                                         static_cast<std::uint8_t>(7 + i)}));
  }
  const auto even = store_.tp_runs("EVEN");
  const auto odd = store_.tp_runs("ODD");
  ASSERT_EQ(even.size(), 2u);  // runs 8 and 10
  ASSERT_EQ(odd.size(), 1u);   // run 9
  EXPECT_EQ(even[0].pid, 8);
  EXPECT_EQ(odd[0].pid, 9);

  reopen();
  store_.set_bounds(StoreBounds{1, 2});
  EXPECT_EQ(store_.log_entries(0).size(), 2u);
  EXPECT_EQ(store_.log_entries(0)[0].message_number, 9);
  EXPECT_TRUE(store_.tp_runs("ODD").empty());
  ASSERT_EQ(store_.tp_runs("EVEN").size(), 1u);
  EXPECT_EQ(store_.tp_runs("EVEN")[0].pid, 10);
}

// A rotation of one TP's log moves its runs one file on, and no other TP's.
TEST_F(StoreTest, RotatedLogMovesItsRunsOneFileOn) {
  open();
  TpRun run;
  run.tp_name = "ECHO";
  ASSERT_TRUE(store_.add_tp_run(run));
  EXPECT_TRUE(store_.tp_log_rotated("ECHO"));
  ASSERT_TRUE(store_.add_tp_run(run));
  EXPECT_TRUE(store_.tp_log_rotated("ECHO"));
  ASSERT_TRUE(store_.add_tp_run(run));
  run.tp_name = "OTHER";
  ASSERT_TRUE(store_.add_tp_run(run));
  reopen();
  const auto runs = store_.tp_runs("ECHO");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].log_file, 2u);
  EXPECT_EQ(runs[1].log_file, 1u);
  EXPECT_EQ(runs[2].log_file, 0u);
  EXPECT_EQ(store_.tp_runs("OTHER")[0].log_file, 0u);
}

// A database written before runs were recorded keeps its side information and message log and
// gets the table for runs.
TEST_F(StoreTest, DatabaseOfTheFirstSchemaGetsTheRunsTable) {
  open();
  ASSERT_TRUE(store_.define_side_info(entry("KEPT")));
  store_.close();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE tp_runs; PRAGMA user_version = 1", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  open();
  EXPECT_TRUE(store_.find_side_info("KEPT"));
  TpRun run;
  run.tp_name = "ECHO";
  EXPECT_TRUE(store_.add_tp_run(run));
  EXPECT_EQ(store_.tp_runs("ECHO").size(), 1u);
}

// A database of the second schema keeps its runs, each in the log itself.
TEST_F(StoreTest, RunsOfTheSecondSchemaAreKeptInTheLogItself) {
  open();
  store_.close();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "DROP TABLE tp_runs; CREATE TABLE tp_runs (id INTEGER PRIMARY KEY "
                         "AUTOINCREMENT, tp_name TEXT NOT NULL, time INTEGER NOT NULL, pid "
                         "INTEGER NOT NULL, partner TEXT NOT NULL, log_offset INTEGER NOT NULL, "
                         "end_state INTEGER NOT NULL, exit_code INTEGER NOT NULL); INSERT INTO "
                         "tp_runs VALUES (1, 'ECHO', 5, 77, 'NET1.A', 120, 1, 0); "
                         "PRAGMA user_version = 2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  open();
  const auto runs = store_.tp_runs("ECHO");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].pid, 77);
  EXPECT_EQ(runs[0].log_offset, 120);
  EXPECT_EQ(runs[0].log_file, 0u);
}

}  // namespace
}  // namespace tavrin::node
