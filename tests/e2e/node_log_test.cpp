// The node's own log (logs/NODE.log, as tavrinctl up opens it): rotated once a line takes it to the
// network file's bound, keeping the number of rotated files it gives, every line whole; and
// reopened on SIGHUP after an outside rotation renamed it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

TEST(NodeLog, IsRotatedAtItsBoundKeepingItsFiles) {
  TestNetwork net(one_node_network("", "[nodes.NODEA.retention]\nnode_log_size = \"1K\"\n"
                                       "node_log_files = 2\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  // Each stop and start of the attach manager is a line of the node's log: 80 lines are some
  // 4 KiB, several times the bound.
  constexpr int kToggles = 40;
  for (int i = 0; i < kToggles; ++i) {
    ASSERT_EQ(net.ctl({"am", "stop", "--node", "NODEA"}).exit_code, 0);
    ASSERT_EQ(net.ctl({"am", "start", "--node", "NODEA"}).exit_code, 0);
  }
  const std::string folder = net.runtime_dir() + "/logs";
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("NODEA.log", 0) == 0) files[name] = entry.file_size();
  }
  EXPECT_EQ(files.size(), 3u);
  for (const char* name : {"NODEA.log", "NODEA.log.1", "NODEA.log.2"}) {
    ASSERT_EQ(files.count(name), 1u) << name;
    // The bound, and the one line that reached it.
    EXPECT_LT(files[name], 1024u + 200u) << name;
  }
  // The three files, oldest first, are whole lines that end with the last stop and start.
  std::string text;
  for (const char* name : {"NODEA.log.2", "NODEA.log.1", "NODEA.log"}) {
    text += read_file(folder + "/" + name);
  }
  std::istringstream lines(text);
  int toggles = 0;
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("20", 0), 0u) << line;  // each line starts with its date
    EXPECT_NE(line.find(" NODEA: "), std::string::npos) << line;
    if (line.find("attach manager started") != std::string::npos) ++toggles;
    last = line;
  }
  EXPECT_GT(toggles, 5);
  EXPECT_NE(last.find("attach manager started"), std::string::npos) << last;
}

// Stops and starts the attach manager `times` times: two lines of the node's log each.
void toggle_attach_manager(const TestNetwork& net, int times) {
  for (int i = 0; i < times; ++i) {
    ASSERT_EQ(net.ctl({"am", "stop", "--node", "NODEA"}).exit_code, 0);
    ASSERT_EQ(net.ctl({"am", "start", "--node", "NODEA"}).exit_code, 0);
  }
}

TEST(NodeLog, IsReopenedOnSighupAfterAnOutsideRotationRenamedIt) {
  TestNetwork net(one_node_network("", "[nodes.NODEA.retention]\nnode_log_size = \"1K\"\n"
                                       "node_log_files = 2\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string folder = net.runtime_dir() + "/logs";
  const std::string log = folder + "/NODEA.log";
  const std::string renamed = folder + "/NODEA.log-outside";
  pid_t pid = 0;
  std::ifstream(net.runtime_dir() + "/NODEA.pid") >> pid;
  ASSERT_GT(pid, 0);

  // Renamed as logrotate does: the node writes on into the renamed file, past its bound, and
  // leaves its rotation to whoever renamed it.
  std::filesystem::rename(log, renamed);
  toggle_attach_manager(net, 20);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_FALSE(std::filesystem::exists(folder + "/NODEA.log.1"));
  EXPECT_GT(std::filesystem::file_size(renamed), 2048u);

  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  ASSERT_TRUE(wait_for_text(log, "SIGHUP: log reopened\n")) << read_file(renamed);
  const auto renamed_size = std::filesystem::file_size(renamed);
  // The new file is rotated at its bound again; the renamed one is left alone.
  toggle_attach_manager(net, 20);
  EXPECT_TRUE(std::filesystem::exists(folder + "/NODEA.log.1"));
  EXPECT_NE(read_file(log).find("attach manager started"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(renamed), renamed_size);
  // Standard output, opened on the same file by tavrinctl up, follows standard error: the node
  // holds no renamed or removed file open.
  const std::string proc = "/proc/" + std::to_string(pid) + "/fd/";
  EXPECT_EQ(std::filesystem::read_symlink(proc + "2").string(), log);
  EXPECT_EQ(std::filesystem::read_symlink(proc + "1").string(), log);
}

}  // namespace
}  // namespace tavrin::test
