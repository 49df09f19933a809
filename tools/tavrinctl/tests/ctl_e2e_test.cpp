// tavrinctl end to end, on real nodes: the --json forms of status, log and sideinfo (they parse
// and carry the documented keys), status's exit codes and node order, the help and version
// texts, command lines it refuses naming the wrong word, down stopping what the runtime folder
// records when the network file is broken or a node's socket is gone, and status and down on a
// node that is stopped (SIGSTOP) or does not end on SIGTERM.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "json_check.h"
#include "test_network.h"

namespace {

using tavrin::test::read_file;
using tavrin::test::RunResult;
using tavrin::test::TestNetwork;
using tavrin::test::json_check;

// Whether the process has ended: gone, or a zombie waiting for whoever reaps it.
bool has_ended(pid_t pid) {
  // The stat line reads "PID (NAME) STATE ...". NAME may itself hold spaces or a ')', so the last
  // ')' is taken as its end; the state letter stands two characters on, as the Z in "412 (tavrind)
  // Z 1". An empty text is taken as a process that is gone.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return stat.empty() || (name_end != std::string::npos && stat.substr(name_end + 2, 1) == "Z");
}

TEST(TavrinctlEndToEnd, JsonFormsParseAndCarryTheDocumentedKeys) {
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  // A file DOCVAULT does not have makes an entry in ENLU's message log.
  ASSERT_EQ(net.run("NODEA", "DOCFETCH", {"no-such-file.txt"}).exit_code, 1);
  RunResult log;
  for (int i = 0; i < 200; ++i) {
    log = net.ctl({"log", "--node", "ENLU", "--json"});
    if (log.out.find("APC0004E") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(log.exit_code, 0) << log.err;
  EXPECT_TRUE(json_check(net, log.out,
                         "assert d[\"log_of\"] == \"ENLU\"; e = d[\"entries\"][-1]; "
                         "assert set(e) == {\"time\", \"unix_time\", \"origin\", \"message_id\", "
                         "\"message_file\", \"message_number\", \"action\", \"text\", \"inserts\"}; "
                         "assert e[\"origin\"] == \"DOCVAULT\" and e[\"message_id\"] == \"APC0004E\"; "
                         "assert e[\"message_number\"] == 4 and e[\"inserts\"] == [\" 110\"]; "
                         "assert e[\"text\"].endswith(\"Sample Server =  110.\")"))
      << log.out;

  const RunResult side = net.ctl({"sideinfo", "--node", "NODEA", "--json"});
  EXPECT_TRUE(json_check(net, side.out,
                         "assert d == {\"sideinfo_of\": \"NODEA\", \"entries\": [{\"sym_dest_name\": "
                         "\"CPICSVR\", \"fq_partner_lu_name\": \"NET1.ENLU\", \"mode_name\": \"#INTER\", "
                         "\"tp_name\": \"DOCVAULT\"}]}"))
      << side.out;
  EXPECT_EQ(net.ctl({"sideinfo", "--node", "NODEA"}).out,
            "  destination  partner LU  mode name  TP name\n"
            "  CPICSVR      NET1.ENLU   #INTER     DOCVAULT\n");

  const RunResult status = net.ctl({"status", net.network_file(), "--json"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_TRUE(json_check(
      net, status.out,
      "n = d[\"nodes\"]; assert [x[\"node\"] for x in n] == [\"ENLU\", \"NODEA\", \"NODEC\"]; "
      "a = n[1]; assert a[\"running\"] is True and a[\"pid\"] > 0 and a[\"network_id\"] == \"NET1\"; "
      "assert a[\"attach_manager\"] == \"started\" and a[\"faults\"] == []; "
      "assert a[\"node_name\"] == \"NODEA\"; "
      "assert all(isinstance(a[k], int) for k in (\"processes\", \"transaction_programs\", "
      "\"conversation_ends\", \"conversations_waiting_for_start\", \"conversations_queued\", "
      "\"programs_waiting_for_conversation\", \"x25_event_waiters\")); "
      "l = {x[\"link_name\"]: x for x in a[\"links\"]}; e = l[\"LINKAE\"]; "
      "assert e[\"adjacent_node_name\"] == \"NET1.ENLU\" and e[\"state\"] == \"active\"; "
      "assert e[\"connects\"] is False and e[\"times_up\"] == 1 and e[\"since\"] > 0; "
      "assert e[\"session_count\"] == len(e[\"sessions\"]) >= 1; s = e[\"sessions\"][0]; "
      "assert s[\"fq_lu_name\"] == \"NET1.NODEA\" and s[\"fq_partner_lu_name\"] == \"NET1.ENLU\" "
      "and s[\"mode_name\"] == \"#INTER\" and s[\"data_bytes_sent\"] > 0; "
      "assert s[\"session_id\"] == s[\"session_id\"].upper() and len(s[\"session_id\"]) == 16; "
      "assert {\"name\": \"LINKS\", \"number\": 5, \"state\": \"started\"} in a[\"services\"]; "
      "c = n[2]; assert set(c) == set(a)"))
      << status.out;
  // The readable form, nodes in name order; in a pipe no line is wrapped (a session keeps its
  // line whole).
  const RunResult text = net.ctl({"status", net.network_file()});
  EXPECT_EQ(text.out.rfind("ENLU: running", 0), 0u) << text.out;
  EXPECT_LT(text.out.find("\nNODEA: running"), text.out.find("\nNODEC: running")) << text.out;
  EXPECT_NE(text.out.find(" NET1.NODEA - NET1.ENLU #INTER, bound here, free, RU 32768, pacing 8, "),
            std::string::npos)
      << text.out;
}

TEST(TavrinctlEndToEnd, StatusExitsThreeWhenANodeIsNotRunningAndOneForABadFile) {
  TestNetwork net = TestNetwork::demo({"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  EXPECT_EQ(net.ctl({"status", net.network_file(), "--node", "NODEA"}).exit_code, 0);
  const RunResult some = net.ctl({"status", net.network_file()});
  EXPECT_EQ(some.exit_code, 3);
  EXPECT_NE(some.out.find("\nNODEC: not running\n"), std::string::npos) << some.out;
  const RunResult json = net.ctl({"status", net.network_file(), "--json", "--node", "NODEC"});
  EXPECT_EQ(json.exit_code, 3);
  // Every key is there for a node that is not running: its own facts null, its lists empty.
  EXPECT_TRUE(json_check(net, json.out,
                         "[c] = d[\"nodes\"]; assert c[\"node\"] == \"NODEC\" and c[\"running\"] is "
                         "False and c[\"state\"] == \"not running\" and c[\"pid\"] is None; "
                         "assert c[\"network_id\"] is None and c[\"links\"] == [] and "
                         "c[\"attach_manager\"] is None and \"x25_event_waiters\" in c"))
      << json.out;
  const RunResult missing = net.ctl({"status", net.runtime_dir() + "/none.toml"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "tavrinctl: " + net.runtime_dir() + "/none.toml: cannot read: No such file "
                         "or directory\n");
  // Without a file, the nodes of the runtime folder: both run.
  EXPECT_EQ(net.ctl({"status"}).exit_code, 0);
}

TEST(TavrinctlEndToEnd, HelpAndVersionGoToStandardOutput) {
  TestNetwork net = TestNetwork::demo({"NODEC"});
  ASSERT_TRUE(net.started()) << net.start_log();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    const RunResult r = net.ctl(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out.rfind("usage: tavrinctl up NETWORK.toml", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // After a command, its own usage, whatever else the line holds.
  struct Help {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Help helps[] = {
      {{"status", "--help"}, "usage: tavrinctl status [NETWORK.toml] [--node NODE]... [--json]"},
      {{"link", "-h"}, "usage: tavrinctl link start NAME|--all [--node NODE] [--wait[=S]] [--json]"},
      {{"cnos", "--limit", "x", "--help"}, "usage: tavrinctl cnos LU PARTNER [MODE] --limit N"},
  };
  for (const auto& h : helps) {
    const RunResult r = net.ctl(h.args);
    EXPECT_EQ(r.exit_code, 0) << h.first_line;
    EXPECT_EQ(r.out.rfind(h.first_line, 0), 0u) << r.out;
  }
  EXPECT_EQ(net.ctl({"-V"}).out, net.ctl({"--version"}).out);
  const RunResult version = net.ctl({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("tavrinctl ", 0), 0u);
  const RunResult node_version = net.run("NODEC", "tavrind", {"--version"});
  EXPECT_EQ(node_version.exit_code, 0);
  EXPECT_EQ(node_version.out, "tavrind " + version.out.substr(std::string("tavrinctl ").size()));
  const RunResult node_help = net.run("NODEC", "tavrind", {"--help"});
  EXPECT_EQ(node_help.exit_code, 0);
  EXPECT_EQ(node_help.out.rfind("usage: tavrind --config", 0), 0u) << node_help.out;
}

TEST(TavrinctlEndToEnd, RefusedCommandLinesNameWhatIsWrong) {
  TestNetwork net = TestNetwork::demo({"NODEC"});
  ASSERT_TRUE(net.started()) << net.start_log();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;  // of standard error
  };
  const Case cases[] = {
      {{"up", "--node"}, 2, "tavrinctl: --node needs a value"},
      {{"am", "pause", "--node", "NODEC"}, 2, "tavrinctl: am: unknown word pause (start or stop)"},
      {{"log", "-n", "-5", "--node", "NODEC"}, 2,
       "tavrinctl: log: -n needs a count of entries, 1 or more, not -5"},
      {{"log", "-n", "ten"}, 2, "tavrinctl: log: -n needs a count of entries, 1 or more, not ten"},
      {{"status", "--now"}, 2, "tavrinctl: status takes no option --now"},
      {{"status", "--verbose"}, 2, "tavrinctl: unknown option --verbose"},
      {{"restart"}, 2, "tavrinctl: unknown command restart"},
      {{"down"}, 2,
       "tavrinctl: down: name a network file, or say --all for every node the runtime folder "
       "records"},
      {{"service", "pause", "APPC"}, 2, "tavrinctl: service: unknown word pause (start or stop)"},
      {{"status", "--timeout"}, 2, "tavrinctl: --timeout needs a value"},
      {{"status", "--timeout", "0"}, 2,
       "tavrinctl: --timeout takes seconds, more than 0 and at most 3600, not 0"},
      {{"ping", "NODEA", "--timeout", "1.5s"}, 2,
       "tavrinctl: --timeout takes seconds, more than 0 and at most 3600, not 1.5s"},
      {{"down", "--all", "--timeout", "7200"}, 2,
       "tavrinctl: --timeout takes seconds, more than 0 and at most 3600, not 7200"},
      // A refusal from the node carries the same prefix.
      {{"display", "--node", "NODEC", "24"}, 1, "tavrinctl: display: bad section 24"},
      {{"inject", "--node", "NODEC", "verb=zz"}, 2, "tavrinctl: inject: bad number in verb=zz"},
      // A fault with no code to answer would answer success without doing the work.
      {{"inject", "--node=NODEC", "verb=0x0F00"}, 2,
       "tavrinctl: inject: say the codes to answer (primary=N, secondary=N, sense=N)"},
      {{"inject", "--node", "NODEC", "call=CMRCV", "count=2"}, 2,
       "tavrinctl: inject: say the return code to answer (rc=N)"},
      {{"cnos", "NODEA", "ENLU", "--limit", "x", "--node", "NODEC"}, 2,
       "tavrinctl: cnos: --limit takes a session limit, 0 to 32767, not x"},
      {{"cnos", "NODEA", "ENLU", "--limit=40000"}, 2,
       "tavrinctl: cnos: --limit takes a session limit, 0 to 32767, not 40000"},
      {{"log", "--node=NODEC", "--since", "yesterday"}, 2,
       "tavrinctl: log: --since takes seconds since the epoch, YYYY-MM-DD[ HH:MM[:SS]] or N "
       "followed by s, m, h or d, not yesterday"},
      {{"link", "start", "LINKAC", "--wait=soon"}, 2,
       "tavrinctl: --wait takes seconds, more than 0 and at most 3600, not soon"},
      {{"session", "stop", "xyz"}, 2, "tavrinctl: session stop: a session id is 16 hex digits, not xyz"},
      {{"links", "--now"}, 2, "tavrinctl: links takes no option --now"},
      {{"explain", "zz"}, 2,
       "tavrinctl: explain: zz is no code (4 or 8 hex digits, or a CPI-C return code in decimal or "
       "by its name)"},
      {{"down", "--all", "--node", "NOSUCH"}, 1,
       "tavrinctl: node NOSUCH is not recorded in " + net.runtime_dir()},
      {{"trace-link", "--pcap", "x.pcap"}, 2, "tavrinctl: trace-link: name an hpr-ip link"},
      {{"trace-link", "LINKAC"}, 2,
       "tavrinctl: trace-link: say --pcap FILE to start a trace, or --stop"},
      {{"trace-link", "LINKAC", "--stop", "--overwrite"}, 2,
       "tavrinctl: trace-link --stop takes no option --overwrite"},
      {{"trace-link", "LINKAC", "--pcap", "x.pcap", "--limit", "12Q"}, 2,
       "tavrinctl: --limit takes a size in bytes, or with K, M or G after it, not 12Q"},
      // A TCP link carries no datagrams; the node says so, and of a link it does not have.
      {{"trace-link", "LINKAC", "--pcap", "x.pcap", "--node", "NODEC"}, 1,
       "tavrinctl: trace link: link LINKAC is not an hpr-ip link: only those carry datagrams to "
       "trace"},
      {{"trace-link", "LINKAC", "--stop", "--node", "NODEC"}, 1,
       "tavrinctl: trace link: link LINKAC is not an hpr-ip link: only those carry datagrams to "
       "trace"},
      {{"trace-link", "NOSUCH", "--pcap", "x.pcap", "--node", "NODEC"}, 1,
       "tavrinctl: trace link: no link NOSUCH on this node"},
  };
  for (const auto& c : cases) {
    const RunResult r = net.ctl(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.first_line;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_EQ(r.out, "") << c.first_line;
  }
  // No trace refused made its file (tavrinctl runs in the runtime folder).
  EXPECT_FALSE(std::filesystem::exists(net.runtime_dir() + "/x.pcap"));
  // The node recorded still runs: down named none of it.
  EXPECT_EQ(net.ctl({"status", "--node", "NODEC"}).exit_code, 0);
  // The default of --timeout from the environment is checked as --timeout is, even when
  // --timeout is given too.
  const RunResult from_env =
      net.ctl({"status", "--timeout", "1"}, {{"TAVRIN_CONTROL_TIMEOUT", "soon"}});
  EXPECT_EQ(from_env.exit_code, 2);
  EXPECT_EQ(from_env.err.substr(0, from_env.err.find('\n')),
            "tavrinctl: TAVRIN_CONTROL_TIMEOUT takes seconds, more than 0 and at most 3600, not "
            "soon");
  const RunResult level = net.run("NODEC", "tavrind", {"--log-level", "verbose"});
  EXPECT_EQ(level.exit_code, 2);
  EXPECT_EQ(level.err.rfind("tavrind: unknown log level verbose", 0), 0u) << level.err;
}

TEST(TavrinctlEndToEnd, DownStopsWhatTheRuntimeFolderRecords) {
  TestNetwork net = TestNetwork::demo({"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // Kept so that the file can be put back below, before the nodes are started a second time.
  const std::string good = read_file(net.network_file());
  // An array that is never closed makes the whole file invalid TOML, although the text before it
  // is unchanged.
  std::ofstream(net.network_file(), std::ios::app) << "broken = [\n";

  // A broken file: the nodes recorded as started from it stop, one named with --node first.
  RunResult down = net.ctl({"down", net.network_file(), "--node", "ENLU"});
  EXPECT_EQ(down.exit_code, 0) << down.err;
  // Standard output is compared whole and holds results only; the notice about using the runtime
  // folder's records goes to standard error.
  EXPECT_EQ(down.out, "ENLU: stopped\n");
  EXPECT_NE(down.err.find("tavrinctl: stopping the nodes the runtime folder records as started "
                          "from it: ENLU\n"),
            std::string::npos)
      << down.err;
  EXPECT_EQ(net.ctl({"status", "--node", "ENLU"}).exit_code, 3);
  // ENLU is already down, so without --node just NODEA is left to stop. This also shows that the
  // first call left NODEA running.
  down = net.ctl({"down", net.network_file()});
  EXPECT_EQ(down.exit_code, 0) << down.err;
  EXPECT_EQ(down.out, "NODEA: stopped\n");
  // A third call finds no record left for this file, and that is a failure, not an empty success.
  down = net.ctl({"down", net.network_file()});
  EXPECT_EQ(down.exit_code, 1);
  EXPECT_NE(down.err.find("tavrinctl: no node started from "), std::string::npos) << down.err;

  // --all, with no file: a node whose socket is gone is stopped through its pid file.
  std::ofstream(net.network_file(), std::ios::trunc) << good;
  ASSERT_TRUE(net.start_nodes({"NODEA", "ENLU"}));
  // Read while the node runs, since the pid is needed after the stop, for the expected text and
  // for has_ended. stol ignores a line end after the digits.
  const std::string pid_text = read_file(net.runtime_dir() + "/ENLU.pid");
  const pid_t enlu = static_cast<pid_t>(std::stol(pid_text));
  // The process goes on running without its socket file, but tavrinctl can no longer reach it that
  // way.
  std::filesystem::remove(net.runtime_dir() + "/ENLU.sock");
  down = net.ctl({"down", "--all"});
  EXPECT_EQ(down.exit_code, 0) << down.err;
  // NODEA still has its socket, so it gets no SIGTERM line. The exact text also fixes the order,
  // ENLU before NODEA.
  EXPECT_EQ(down.out, "ENLU: its socket does not answer; sent SIGTERM to pid " + std::to_string(enlu) +
                          "\nENLU: stopped\nNODEA: stopped\n");
  // "stopped" in the output is only what tavrinctl says; this looks at the process itself.
  EXPECT_TRUE(has_ended(enlu));
  EXPECT_EQ(net.ctl({"status"}).exit_code, 3);
}

// Sends SIGCONT to a node it was given when it goes out of scope, so that a failing test does
// not leave a stopped process for the harness to wait on.
class Resumed {
 public:
  explicit Resumed(pid_t pid) : pid_(pid) {}
  ~Resumed() { ::kill(pid_, SIGCONT); }
  Resumed(const Resumed&) = delete;
  Resumed& operator=(const Resumed&) = delete;

 private:
  pid_t pid_;
};

TEST(TavrinctlEndToEnd, AStoppedNodeIsShownNotAnsweringAndDownEndsIt) {
  TestNetwork net = TestNetwork::demo({"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const pid_t enlu = static_cast<pid_t>(std::stol(read_file(net.runtime_dir() + "/ENLU.pid")));
  ASSERT_EQ(::kill(enlu, SIGSTOP), 0);
  Resumed resumed(enlu);
  // A program started now waits for the node: what it asks is answered once the node runs on.
  const pid_t program = net.spawn("ENLU", "DOCFETCH", {"sample.txt"});

  // Every wait below ends at the deadline (the harness kills tavrinctl after 60 s): the one of
  // --timeout, else the default, which TAVRIN_CONTROL_TIMEOUT shortens here from 5 s (NODEA,
  // which runs on, must answer within it).
  // The status of the whole network waits on the default beside the commands after it, which
  // ask ENLU with --timeout 0.25.
  const std::map<std::string, std::string> kDefault{{"TAVRIN_CONTROL_TIMEOUT", "1"}};
  auto whole = std::async(std::launch::async,
                          [&] { return net.ctl({"status", net.network_file()}, kDefault); });
  RunResult status = net.ctl({"status", "--node", "ENLU", "--json", "--timeout", "0.25"}, kDefault);
  EXPECT_EQ(status.exit_code, 3) << status.err;
  EXPECT_TRUE(json_check(net, status.out,
                         "[e] = d[\"nodes\"]; assert (e[\"node\"], e[\"running\"], e[\"state\"], "
                         "e[\"pid\"]) == (\"ENLU\", False, \"not answering\", " +
                             std::to_string(enlu) + ") and e[\"network_id\"] is None"))
      << status.out;
  const RunResult log = net.ctl({"log", "--node", "ENLU", "--timeout", "0.25"}, kDefault);
  EXPECT_FALSE(log.timed_out);
  EXPECT_EQ(log.exit_code, 1);
  EXPECT_EQ(log.err, "tavrinctl: node ENLU does not answer (no reply within 0.25 s: is it stopped "
                     "or stuck?)\n");
  const RunResult ping = net.ctl({"ping", "NODEA", "--node", "ENLU", "--timeout", "0.25"});
  EXPECT_FALSE(ping.timed_out);
  EXPECT_EQ(ping.exit_code, 1);
  EXPECT_EQ(ping.err, log.err);
  status = whole.get();
  EXPECT_FALSE(status.timed_out);
  EXPECT_EQ(status.exit_code, 3) << status.err;
  EXPECT_NE(status.out.find("ENLU: not answering (pid " + std::to_string(enlu) +
                            "): no reply within 1 s (stopped or stuck?)\n"),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("NODEA: running (pid "), std::string::npos) << status.out;
  EXPECT_FALSE(has_ended(program));

  // down cannot ask it, so it sends SIGTERM to its tavrind, which ends once it runs on.
  const RunResult down = net.ctl({"down", net.network_file(), "--node", "ENLU"}, kDefault);
  EXPECT_FALSE(down.timed_out);
  EXPECT_EQ(down.exit_code, 0) << down.err;
  EXPECT_EQ(down.out, "ENLU: it does not answer (no reply within 1 s); sent SIGTERM to pid " +
                          std::to_string(enlu) + "\nENLU: stopped\n");
  EXPECT_TRUE(has_ended(enlu));
  EXPECT_FALSE(net.wait(program).timed_out);
  EXPECT_EQ(net.ctl({"status", "--node", "NODEA"}).exit_code, 0);
}

TEST(TavrinctlEndToEnd, DownKillsANodeThatNeitherAnswersNorEndsOnSigterm) {
  TestNetwork net = TestNetwork::demo({"NODEC"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // A stand-in for a stuck tavrind of node NODEX: its command line is a node's, it listens on the
  // node's socket without ever taking a connection, records its pid and ignores SIGTERM.
  const std::string stuck =
      "import os, signal, socket\n"
      "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
      "d = os.environ['TAVRIN_RUNTIME_DIR']\n"
      "s = socket.socket(socket.AF_UNIX)\n"
      "s.bind(d + '/NODEX.sock')\n"
      "s.listen(8)\n"
      "open(d + '/NODEX.pid.new', 'w').write(str(os.getpid()) + '\\n')\n"
      "os.rename(d + '/NODEX.pid.new', d + '/NODEX.pid')\n"
      "while True: signal.pause()\n";
  const pid_t pid = net.spawn("NODEC", "/bin/bash",
                              {"-c", "exec -a tavrind /usr/bin/python3 -c \"$0\" --node NODEX", stuck});
  const std::string pid_file = net.runtime_dir() + "/NODEX.pid";
  ASSERT_TRUE(tavrin::test::wait_for_text(pid_file, std::to_string(pid) + "\n"));

  const RunResult down = net.ctl({"down", "--all", "--node", "NODEX", "--timeout", "0.5"});
  EXPECT_FALSE(down.timed_out);
  EXPECT_EQ(down.exit_code, 0) << down.err;
  const std::string process = std::to_string(pid);
  EXPECT_EQ(down.out, "NODEX: it does not answer (no reply within 0.5 s); sent SIGTERM to pid " +
                          process + "\nNODEX: did not end on SIGTERM; sent SIGKILL to pid " +
                          process + "\nNODEX: stopped\n");
  const RunResult ended = net.wait(pid);
  EXPECT_EQ(ended.exit_code, 128 + SIGKILL);
  std::filesystem::remove(pid_file);
  std::filesystem::remove(net.runtime_dir() + "/NODEX.sock");
}

}  // namespace

namespace {

// Runs tavrinctl on a terminal of the given width (a pseudo-terminal) and gives what it showed,
// with "\r\n" made "\n".
std::string on_terminal(const TestNetwork& net, int columns, const std::vector<std::string>& args) {
  const std::string script = net.runtime_dir() + "/on_terminal.py";
  std::ofstream(script) << "import os, pty, sys, fcntl, termios, struct\n"
                           "pid, fd = pty.fork()\n"
                           "if pid == 0:\n"
                           "    size = struct.pack('HHHH', 24, int(sys.argv[1]), 0, 0)\n"
                           "    fcntl.ioctl(1, termios.TIOCSWINSZ, size)\n"
                           "    os.execv(sys.argv[2], sys.argv[2:])\n"
                           "out = b''\n"
                           "while True:\n"
                           "    try:\n"
                           "        chunk = os.read(fd, 4096)\n"
                           "    except OSError:\n"
                           "        break\n"
                           "    if not chunk:\n"
                           "        break\n"
                           "    out += chunk\n"
                           "os.waitpid(pid, 0)\n"
                           "sys.stdout.buffer.write(out.replace(b'\\r\\n', b'\\n'))\n";
  std::vector<std::string> all = {script, std::to_string(columns), tavrin::test::bin_dir() + "/tavrinctl"};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = net.run("NODEA", "/usr/bin/python3", all);
  return r.out + r.err;
}

std::size_t widest_line(const std::string& text) {
  std::size_t widest = 0, start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    widest = std::max(widest, end - start);
    start = end + 1;
  }
  return widest;
}

TEST(TavrinctlEndToEnd, ReadableOutputFitsTheTerminalAndIsWholeInAPipe) {
  TestNetwork net = TestNetwork::demo({"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status", "--node", "NODEA"}, {"links", "--node", "NODEA"}}) {
    const std::string narrow = on_terminal(net, 60, args);
    EXPECT_NE(narrow.find("LINKAE"), std::string::npos) << narrow;
    EXPECT_LE(widest_line(narrow), 60u) << narrow;
    const std::string piped = net.ctl(args).out;
    EXPECT_GT(widest_line(piped), 60u) << piped;
  }
  // A wrapped status line goes on indented by six.
  EXPECT_NE(on_terminal(net, 60, {"status", "--node", "NODEA"}).find("\n      "), std::string::npos);
}

}  // namespace

namespace {

// The bash completion (dist/bash-completion/tavrinctl) offers every command the usage names.
TEST(TavrinctlEndToEnd, BashCompletionKnowsEveryCommand) {
  TestNetwork net = TestNetwork::demo({"NODEC"});
  const std::string completion = read_file(tavrin::test::config_dir() + "/../dist/bash-completion/tavrinctl");
  const std::size_t list = completion.find("local commands=\"");
  ASSERT_NE(list, std::string::npos);
  std::string commands =
      " " + completion.substr(list + 16, completion.find('"', list + 16) - list - 16) + " ";
  std::replace(commands.begin(), commands.end(), '\n', ' ');
  const std::string usage = net.ctl({"--help"}).out;
  std::size_t at = 0;
  int seen = 0;
  while ((at = usage.find("tavrinctl ", at)) != std::string::npos) {
    at += 10;
    const std::string command = usage.substr(at, usage.find_first_of(" \n", at) - at);
    if (command.empty() || command[0] == '-' || command == "COMMAND") continue;
    ++seen;
    EXPECT_NE(commands.find(" " + command + " "), std::string::npos) << command;
  }
  EXPECT_GT(seen, 20);
}

}  // namespace
