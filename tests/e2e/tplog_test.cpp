// tavrinctl tplog: the node records where each run of a started TP begins in its log, with its
// start, pid, partner and exit code; tplog shows the last run by default, any run by number, and
// lists them, while the log file itself stays one file of every run's output until it reaches its
// bound and is rotated; the runs and the rotated files stay within the bounds of the network file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

// tplog once the run's exit has been recorded (the node reaps the TP after its last output).
RunResult tplog_when_ended(const TestNetwork& net, const std::vector<std::string>& args) {
  RunResult r;
  for (int attempt = 0; attempt < 200; ++attempt) {
    r = net.ctl(args);
    if (r.out.find("still running") == std::string::npos) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return r;
}

TEST(TpLog, ShowsOneRunOfALogThatHoldsTwo) {
  TestNetwork net(one_node_network(tp("TWICE", "appc_script", R"("ralloc:TWICE", "recv", "exit:3")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string log = net.state_dir("NODEA") + "/tp-TWICE.log";
  for (const char* data : {"first", "second"}) {
    const auto r = net.run("NODEA", "appc_script",
                           {"start", std::string("alloc:PARTNER:TWICE"), "send:" + std::string(data) + ":" +
                                                                             std::to_string(std::string(data).size()),
                            "end"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(wait_for_text(log, std::string("data=") + data));
  }
  // The file is as it always was: both runs, one after the other.
  const std::string whole = read_file(log);
  EXPECT_LT(whole.find("data=first"), whole.find("data=second")) << whole;

  const auto last = tplog_when_ended(net, {"tplog", "TWICE", "--node", "NODEA"});
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(last.out.rfind("TWICE run 2 of 2: started ", 0), 0u) << last.out;
  EXPECT_NE(last.out.find(", partner NET1.NODEA, exit code 3\n"), std::string::npos) << last.out;
  EXPECT_NE(last.out.find("data=second"), std::string::npos) << last.out;
  EXPECT_EQ(last.out.find("data=first"), std::string::npos) << last.out;

  const auto first = tplog_when_ended(net, {"tplog", "TWICE", "--run", "1", "--node", "NODEA"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out.rfind("TWICE run 1 of 2: started ", 0), 0u) << first.out;
  EXPECT_NE(first.out.find("data=first"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("data=second"), std::string::npos) << first.out;

  const auto list = net.ctl({"tplog", "TWICE", "--list", "--node", "NODEA"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("\n   1  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n   2  "), std::string::npos) << list.out;

  const auto beyond = net.ctl({"tplog", "TWICE", "--run", "3", "--node", "NODEA"});
  EXPECT_EQ(beyond.exit_code, 1);
  EXPECT_EQ(beyond.err, "tavrinctl: TWICE has 2 recorded runs on node NODEA; there is no run 3\n");

  const auto never = net.ctl({"tplog", "NEVER", "--node", "NODEA"});
  EXPECT_EQ(never.exit_code, 1);
  EXPECT_EQ(never.err, "tavrinctl: no run of NEVER is recorded on node NODEA\n");
}

// Runs survive a restart of the node; one the node never saw end says so.
TEST(TpLog, RunsOfAnEarlierStartAreKept) {
  TestNetwork net(one_node_network(tp("ONCE", "appc_script", R"("ralloc:ONCE", "recv", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script", {"start", "alloc:PARTNER:ONCE", "send:hi:2", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(wait_for_text(net.state_dir("NODEA") + "/tp-ONCE.log", "end 0000"));
  const auto before = tplog_when_ended(net, {"tplog", "ONCE", "--node", "NODEA"});
  EXPECT_NE(before.out.find("exit code 0\n"), std::string::npos) << before.out;
  ASSERT_TRUE(net.stop_nodes({"NODEA"}));
  ASSERT_TRUE(net.start_nodes({"NODEA"}));
  const auto after = net.ctl({"tplog", "ONCE", "--node", "NODEA"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
}

// The files of a folder whose names begin with `prefix`, with their sizes.
std::map<std::string, std::uintmax_t> files_of(const std::string& folder, const std::string& prefix) {
  std::map<std::string, std::uintmax_t> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found[name] = entry.file_size();
  }
  return found;
}

// Each run writes more than the TP log's bound, so each next run starts a new file: of five runs
// the table keeps three, the folder the log and one rotated file, and tplog shows each kept run
// from the file that holds it.
TEST(TpLog, RunsAreShownAcrossRotationsWithinTheBounds) {
  const std::string big = R"(
[[nodes.NODEA.tps]]
name = "BIG"
command = "/bin/sh"
arguments = ["-c", "printf '%1100s\\n' ''; exec \"$0\" ralloc:BIG recv end",
             "../build/bin/appc_script"]
)";
  const std::string retention = R"(
[nodes.NODEA.retention]
tp_runs = 3
tp_log_size = "1K"
tp_log_files = 1
)";
  TestNetwork net(one_node_network(big) + retention);
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string state = net.state_dir("NODEA");
  for (const char* data : {"one", "two", "three", "four", "five"}) {
    const std::string text = data;
    const auto r = net.run("NODEA", "appc_script",
                           {"start", "alloc:PARTNER:BIG", "send:" + text + ":" +
                                                              std::to_string(text.size()), "end"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(wait_for_text(state + "/tp-BIG.log", "data=" + text))
        << read_file(state + "/tp-BIG.log");
    tplog_when_ended(net, {"tplog", "BIG", "--node", "NODEA"});
  }
  const auto tp_logs = files_of(state, "tp-BIG.log");
  EXPECT_EQ(tp_logs.size(), 2u);
  EXPECT_EQ(tp_logs.count("tp-BIG.log.1"), 1u);

  const auto list = net.ctl({"tplog", "BIG", "--list", "--node", "NODEA"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("\n   3  "), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("\n   4  "), std::string::npos) << list.out;

  struct Shown {
    const char* run;
    const char* holds;
    const char* lacks;
  };
  const Shown shown[] = {{"3", "data=five", "data=four"},
                         {"2", "data=four", "data=five"},
                         {"1", "its file is no longer kept", "data="}};
  for (const Shown& row : shown) {
    const auto r = net.ctl({"tplog", "BIG", "--run", row.run, "--node", "NODEA"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("BIG run ") + row.run + " of 3: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(row.holds), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(row.lacks), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace tavrin::test
