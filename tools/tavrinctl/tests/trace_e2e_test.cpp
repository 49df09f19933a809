// tavrinctl trace end to end, on the demo network: a DOCFETCH copy call by call, readable and as
// JSON; --program and --pid choose whom; a reader that reads nothing for a while loses events,
// counted, and the copy still completes; and with no reader nothing is traced.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_network.h"

namespace {

using tavrin::test::RunOptions;
using tavrin::test::RunResult;
using tavrin::test::TestNetwork;

// The status --json of NODEA parsed by Python, with the check run on its node object n.
bool status_holds(const TestNetwork& net, const std::string& check) {
  const std::string path = net.runtime_dir() + "/status.json";
  std::ofstream(path) << net.ctl({"status", "--node", "NODEA", "--json"}).out;
  const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                              "n=d[\"nodes\"][0]; " + check + "' " + path;
  return std::system(command.c_str()) == 0;
}

bool eventually_status(const TestNetwork& net, const std::string& check) {
  for (int i = 0; i < 200; ++i) {
    if (status_holds(net, check)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void make_file(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk(64 * 1024, 'x');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('A' + i % 26);
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

class TraceE2E : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }

  // A shell command on NODEA, in the background, with tavrinctl as $CTL.
  pid_t shell(const std::string& command) {
    RunOptions options;
    options.env["CTL"] = tavrin::test::bin_dir() + "/tavrinctl";
    options.timeout = std::chrono::milliseconds(120000);
    return net_.spawn("NODEA", "/bin/sh", {"-c", command}, options);
  }
  void stop(pid_t pid) {
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    net_.wait(pid);
  }
  RunResult fetch(const std::string& name) {
    RunOptions options;
    options.directory = net_.runtime_dir();
    options.timeout = std::chrono::milliseconds(120000);
    return net_.run("NODEA", "DOCFETCH", {name, net_.runtime_dir() + "/" + name}, options);
  }
  std::string path(const std::string& name) const { return net_.runtime_dir() + "/" + name; }

  TestNetwork net_ = TestNetwork::demo({"NODEA", "ENLU"});
};

TEST_F(TraceE2E, ACopyCallByCallReadableAndJsonAndOnlyForWhomItAsks) {
  make_file(net_.work_dir("ENLU") + "/traced.txt", 40000);
  // No reader: a copy costs the trace nothing, not even an event formed.
  ASSERT_EQ(fetch("traced.txt").exit_code, 0);
  EXPECT_TRUE(status_holds(net_, "assert n[\"trace_readers\"] == 0 and n[\"trace_events\"] == 0"));

  const pid_t readable = shell("exec $CTL trace --program docfetch > " + path("readable.out"));
  const pid_t json = shell("exec $CTL trace --program DOCFETCH --json > " + path("json.out"));
  const pid_t other = shell("exec $CTL trace --program NOTEPOST > " + path("other.out"));
  const pid_t by_pid = shell("exec $CTL trace --pid 1 > " + path("pid.out"));
  ASSERT_TRUE(eventually_status(net_, "assert n[\"trace_readers\"] == 4"));
  const RunResult copy = fetch("traced.txt");
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
  // DOCFETCH's last call confirms the partner's deallocation.
  ASSERT_TRUE(tavrin::test::wait_for_text(path("readable.out"), "] CMCFMD"))
      << tavrin::test::read_file(path("readable.out"));
  ASSERT_TRUE(tavrin::test::wait_for_text(path("json.out"), "\"call\":\"CMCFMD\""));
  EXPECT_TRUE(status_holds(net_, "assert n[\"trace_events\"] > 0"));
  for (pid_t pid : {readable, json, other, by_pid}) stop(pid);
  EXPECT_TRUE(eventually_status(net_, "assert n[\"trace_readers\"] == 0"));

  const std::string text = tavrin::test::read_file(path("readable.out"));
  EXPECT_EQ(text.rfind("tracing docfetch on node NODEA (while traced,", 0), 0u) << text;
  // The calls in order, each with its codes and states.
  std::size_t at = 0;
  for (const char* step : {"] CMINIT in=8 ", "-> CM_OK (0) [- -> initialize]", "] CMALLC conv ",
                           "[initialize -> send]", "] CMSEND conv ", "] CMRCV conv ",
                           "data_received=", "] CMCFMD conv ", "[confirm deallocate -> reset]"}) {
    const std::size_t found = text.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << text;
    at = found;
  }
  EXPECT_EQ(text.find("events dropped"), std::string::npos);

  const std::string lines = tavrin::test::read_file(path("json.out"));
  const std::string check_path = path("check.py");
  std::ofstream(check_path) <<
      "import json, sys\n"
      "lines = [json.loads(l) for l in open(sys.argv[1])]\n"
      "assert lines[0]['trace_of'] == 'NODEA' and lines[0]['program'] == 'DOCFETCH'\n"
      "events = [l['event'] for l in lines[1:]]\n"
      "calls = [e['call'] for e in events]\n"
      "assert calls[0] == 'CMINIT' and calls[-1] == 'CMCFMD', calls\n"
      "assert 'CMALLC' in calls and 'CMSEND' in calls and 'CMRCV' in calls\n"
      "r = [e for e in events if e['call'] == 'CMRCV' and e['data_out']['length'] > 0][0]\n"
      "assert r['program'] == 'DOCFETCH' and r['interface'] == 'CPI-C' and r['return_code'] == 0\n"
      "assert r['state_before'] in ('send', 'receive') and r['conversation_id'] > 0\n"
      "assert len(r['data_out']['hex']) <= 32 and 'requested_length' in r['parameters']\n"
      "assert set(r) >= {'unix_time_us', 'pid', 'duration_us', 'data_in', 'state_after',\n"
      "                  'behind'}\n";
  EXPECT_EQ(std::system(("python3 " + check_path + " " + path("json.out")).c_str()), 0) << lines;

  EXPECT_EQ(tavrin::test::read_file(path("other.out")).find("CMINIT"), std::string::npos);
  EXPECT_EQ(tavrin::test::read_file(path("pid.out")).find("CMINIT"), std::string::npos);
  EXPECT_NE(tavrin::test::read_file(path("pid.out")).find("tracing process 1 on node NODEA"),
            std::string::npos);
}

// Every program is traced, APPC verbs as well as CPI-C calls; a password and a management key
// never show.
TEST_F(TraceE2E, VerbsAreTracedTooAndAPasswordOrAKeyNeverShows) {
  const pid_t all = shell("exec $CTL trace --json > " + path("all.out"));
  ASSERT_TRUE(eventually_status(net_, "assert n[\"trace_readers\"] == 1"));
  const RunResult script =
      net_.run("NODEA", "cpic_script", {"init:", "name:CMSCSP:Sw0rdfish9", "name:CMSCSU:ALICE"});
  ASSERT_EQ(script.exit_code, 0) << script.out << script.err;
  const RunResult verbs = net_.run("NODEA", "appc_script", {"start", "stopam:K3YS3CRT", "end"});
  ASSERT_TRUE(tavrin::test::wait_for_text(path("all.out"), "\"call\":\"TP_ENDED\""))
      << verbs.out << verbs.err;
  stop(all);
  const std::string out = tavrin::test::read_file(path("all.out"));
  EXPECT_NE(out.find("\"call\":\"CMSCSP\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"masked\":true"), std::string::npos) << out;
  EXPECT_NE(out.find("ALICE"), std::string::npos) << out;  // a user ID is no secret
  EXPECT_NE(out.find("\"interface\":\"APPC\",\"call\":\"TP_STARTED\""), std::string::npos)
      << out;
  EXPECT_NE(out.find("\"call\":\"STOP_AM\""), std::string::npos) << out;
  for (const char* secret : {"Sw0rdfish", "5377307264666973683", "K3YS3CRT", "4B33595333435254",
                             "D2F3E8E2F3C3D9E3"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
  }
}

TEST_F(TraceE2E, AReaderThatReadsNothingLosesEventsCountedAndTheCopyCompletes) {
  make_file(net_.work_dir("ENLU") + "/big.bin", 48u << 20);
  // The reader's output goes into a pipe that nothing reads until GO is there.
  const pid_t slow = shell("$CTL trace --program DOCFETCH | { while [ ! -e " + path("GO") +
                           " ]; do sleep 0.1; done; exec cat > " + path("slow.out") + "; }");
  ASSERT_TRUE(eventually_status(net_, "assert n[\"trace_readers\"] == 1"));
  const RunResult copy = fetch("big.bin");
  EXPECT_EQ(copy.exit_code, 0) << copy.err;
  std::ofstream(path("GO")) << "";
  // Once it reads again, the reader is told what it lost before the next event it takes; the
  // events of copies that come while it still catches up may be lost too.
  bool told = false;
  for (int i = 0; i < 50 && !told; ++i) {
    ASSERT_EQ(net_.run("NODEA", "DOCFETCH", {"no-such-file.txt"}).exit_code, 1);
    told = tavrin::test::wait_for_text(path("slow.out"), " events dropped\n",
                                       std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(told)
      << tavrin::test::read_file(path("slow.out")).substr(0, 2000);
  stop(slow);
}

}  // namespace
