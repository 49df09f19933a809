// A message-log entry the node cannot store (here the database is locked by another writer past
// the node's wait, as a full or failing disk makes writes fail) is not lost in silence: the node
// logs what it could not write and why, and the verb answers unsuccessful, which DOCVAULT reports.
// An entry's message file name, written by whichever program logged it, names no file for
// tavrinctl log but a message file along its search path.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

TEST(MessageLog, AnEntryTheStoreCannotWriteIsLoggedAndAnsweredUnsuccessful) {
  // ENLU's writes wait 200 ms (not 2 s) for the lock.
  TestNetwork net =
      TestNetwork::demo({"NODEA", "ENLU"}, timings("ENLU", "store_busy = \"200ms\"\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string database = net.state_dir("ENLU") + "/state.db";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  // DOCVAULT answers DOCFETCH before it logs: the lock stays until DOCVAULT has had its answer.
  const auto fetch = net.run("NODEA", "DOCFETCH", {"no-such-file.txt"});
  EXPECT_EQ(fetch.exit_code, 1) << fetch.out << fetch.err;
  const std::string tp_log = net.state_dir("ENLU") + "/tp-DOCVAULT.log";
  EXPECT_TRUE(wait_for_text(tp_log, "Unable to log message number 0004")) << read_file(tp_log);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  const std::string node_log = net.runtime_dir() + "/logs/ENLU.log";
  EXPECT_TRUE(wait_for_text(node_log, "error ENLU: cannot write message APC 4 of DOCVAULT to the "
                                      "message log in " + database + ": database is locked"))
      << read_file(node_log);
  // Nothing half written: the log holds no entry, and the next one is stored.
  EXPECT_EQ(net.ctl({"log", "--node", "ENLU"}).out, "");
  EXPECT_EQ(net.run("NODEA", "DOCFETCH", {"no-such-file.txt"}).exit_code, 1);
  std::string entries;
  for (int i = 0; i < 100 && entries.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    entries = net.ctl({"log", "--node", "ENLU"}).out;
  }
  EXPECT_NE(entries.find("DOCVAULT  APC0004E"), std::string::npos) << entries;
}

TEST(MessageLog, AMessageFileNameThatIsAPathIsNotLookedUp) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  // "x/." would make "x/..MSG": a file beside tavrinctl's working folder (the runtime folder).
  std::filesystem::create_directory(net.runtime_dir() + "/x");
  std::filesystem::copy_file(bin_dir() + "/APC.MSG", net.runtime_dir() + "/x/..MSG");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((net.state_dir("NODEA") + "/state.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO message_log (time, origin, message_file, message_number, "
                         "action, inserts) VALUES (1700000000, 'PLAIN', 'APC', 4, 1, x''), "
                         "(1700000001, 'PATH', 'x/.', 4, 1, x'')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto log = net.ctl({"log", "--node", "NODEA"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  const auto path_line = log.out.find("PATH  x/.4: ");
  ASSERT_NE(path_line, std::string::npos) << log.out;
  EXPECT_EQ(log.out.find("Zolvane return code", path_line), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("(message text not available, code 2)", path_line), std::string::npos)
      << log.out;
  // A plain name is still found beside tavrinctl.
  EXPECT_NE(log.out.find("PLAIN  APC0004E: Zolvane return code"), std::string::npos) << log.out;
}

}  // namespace
}  // namespace tavrin::test
