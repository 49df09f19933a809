// The operator's queries and controls end to end, on the demo network: links, modes, tps,
// conversations and faults readable and as JSON; link stop and start (with --wait, and the end
// that does not connect), session stop, sideinfo define and delete, cnos and am start with
// --wait, log --since and --follow, status --watch in a pipe, and explain.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "json_check.h"
#include "test_network.h"

namespace {

using tavrin::test::RunResult;
using tavrin::test::TestNetwork;
using tavrin::test::json_check;

// The first line of the text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Asks until the check holds on the JSON of args, at most 200 times 50 ms.
bool eventually(const TestNetwork& net, const std::vector<std::string>& args, const std::string& check) {
  // The sleeps alone add up to 10 s; the runs of tavrinctl and of the check come on top, so a
  // check that never holds takes longer than that to fail.
  for (int i = 0; i < 200; ++i) {
    // Neither the exit code nor the error output is looked at: after a timeout the caller knows
    // only that the check did not hold, not what tavrinctl said.
    if (json_check(net, net.ctl(args).out, check)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Each query runs twice from one table of cases, plain and with --json, against a network brought
// into a known state first: LINKAE active and exactly one conversation open on NODEA. The cases
// only read, so their order does not matter, but the sender has to live until the loop is over.
TEST(TavrinctlQueries, EachQueryIsATableAndJsonWithItsKeys) {
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  // The nodes answer before their links are up: ENLU connects LINKAE in its own time.
  ASSERT_TRUE(eventually(net, {"links", "--node", "NODEA", "--json"},
                         "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                         "assert l[\"LINKAE\"][\"state\"] == \"active\""));
  // A message to NODEC, where no receiver runs: the sender waits in its conversation, queued.
  const pid_t sender = net.spawn("NODEA", "NOTEPOST", {"NODEC", "hello"});
  // The conversations case below unpacks the list with "[c] = ...", which fails unless it holds
  // exactly one, so the sender must have got that far before the table is run.
  ASSERT_TRUE(eventually(net, {"conversations", "--node", "NODEA", "--json"},
                         "assert len(d[\"conversations\"]) == 1"));
  struct Case {
    std::vector<std::string> args;
    std::string heading;  // the readable form's first line starts so
    // Python statements on d, the parsed reply. An unpacking such as "[c] = ..." is a check too:
    // it raises on none or on two.
    std::string check;    // on its --json form
  };
  // Both values of "connects" are covered from NODEA's side: False for LINKAE, which ENLU
  // connects, and True for LINKAC, which NODEA connects itself.
  const Case cases[] = {
      {{"links", "--node", "NODEA"}, "link LINKAC to NET1.NODEC: active since ",
       "assert d[\"links_of\"] == \"NODEA\"; l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
       "e = l[\"LINKAE\"]; assert e[\"adjacent_node_name\"] == \"NET1.ENLU\" and e[\"state\"] == "
       "\"active\" and e[\"connects\"] is False and e[\"address\"].startswith(\"127.0.0.1:\"); "
       "assert e[\"times_up\"] == 1 and e[\"since\"] > 0 and e[\"last_error\"] == \"\"; "
       "assert l[\"LINKAC\"][\"connects\"] is True"},
      {{"modes", "--node", "NODEA"}, "  LU          partner LU",
       "m = [x for x in d[\"modes\"] if x[\"fq_partner_lu_name\"] == \"NET1.ENLU\" and "
       "x[\"partner_lu_alias\"] == \"ENLU\"]; assert len(m) == 1; m = m[0]; "
       "assert (m[\"fq_lu_name\"], m[\"mode_name\"], m[\"session_limit\"], m[\"cnos_pending\"]) == "
       "(\"NET1.NODEA\", \"#INTER\", 8, False)"},
      {{"tps", "--node", "ENLU"}, "  TP name",
       "t = {x[\"tp_name\"]: x for x in d[\"tps\"]}; assert t[\"DOCVAULT\"][\"start\"] == \"new\"; "
       "assert t[\"DOCVAULT\"][\"command\"].endswith(\"/DOCVAULT\") and t[\"DOCVAULT\"][\"instances\"] "
       "== []; assert t[\"TAVRIN-ECHO\"][\"builtin\"] is True"},
      {{"tps", "--node", "NODEC"}, "  TP name",
       "t = {x[\"tp_name\"]: x for x in d[\"tps\"]}; assert t[\"NOTEPOST\"][\"start\"] == \"queue\" "
       "and t[\"NOTEPOST\"][\"command\"] == \"\""},
      {{"conversations", "--node", "NODEA"}, "  id  TP",
       "[c] = d[\"conversations\"]; assert c[\"tp_name\"] == \"NOTEPOST\" and c[\"interface\"] == "
       "\"APPC\"; assert (c[\"fq_lu_name\"], c[\"fq_partner_lu_name\"], c[\"mode_name\"], "
       "c[\"link_name\"]) == (\"NET1.NODEA\", \"NET1.NODEC\", \"#INTER\", \"LINKAC\"); "
       "assert c[\"pid\"] > 0 and c[\"started\"] > 0 and c[\"data_bytes_sent\"] > 0"},
      {{"faults", "--node", "NODEA"}, "no faults injected", "assert d[\"faults\"] == []"},
  };
  for (const auto& c : cases) {
    const RunResult text = net.ctl(c.args);
    EXPECT_EQ(text.exit_code, 0) << c.args[0] << text.err;
    // rfind with position 0 can match only at the start, so 0 means "begins with"; a heading found
    // further down gives npos and fails.
    EXPECT_EQ(text.out.rfind(c.heading, 0), 0u) << text.out;
    // The cases are const, so --json goes onto a copy; both forms are thus asked with the same
    // arguments.
    std::vector<std::string> json_args = c.args;
    json_args.push_back("--json");
    const RunResult json = net.ctl(json_args);
    EXPECT_EQ(json.exit_code, 0) << c.args[0] << json.err;
    EXPECT_TRUE(json_check(net, json.out, c.check)) << json.out;
  }
  ::kill(sender, SIGTERM);
  net.wait(sender);
  // The sender was ended by a signal with its message still queued, so the node has to drop the
  // conversation by itself, which may take a moment after the process is gone.
  EXPECT_TRUE(eventually(net, {"conversations", "--node", "NODEA", "--json"},
                         "assert d[\"conversations\"] == []"));
}

// One link is taken through its states, and each step relies on the one before: active, stopped,
// refused at the end that does not connect, stopped again, started with a wait, started while
// active, and last started with its partner node gone. Moving a step changes the replies expected
// after it.
TEST(TavrinctlQueries, LinksStopAndStartAndTheEndThatDoesNotConnectSaysWhoDoes) {
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string active = "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                             "assert l[\"LINKEC\"][\"state\"] == \"active\"";
  ASSERT_TRUE(eventually(net, {"links", "--node", "ENLU", "--json"}, active));
  // Without --now the reply comes before the link is down, as its wording says, so the state is
  // polled afterwards.
  RunResult r = net.ctl({"link", "stop", "LINKEC", "--node", "ENLU"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "link LINKEC goes down once its sessions are out of use\n");
  ASSERT_TRUE(eventually(net, {"links", "--node", "ENLU", "--json"},
                         "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                         "assert l[\"LINKEC\"][\"state\"] == \"inactive\" and "
                         "l[\"LINKEC\"][\"state_detail\"].startswith(\"deactivated\")"));
  // ENLU connects LINKEC; NODEC can only wait for it.
  ASSERT_TRUE(eventually(net, {"links", "--node", "NODEC", "--json"},
                         "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                         "assert l[\"LINKEC\"][\"state\"] == \"inactive\""));
  // NODEC was seen inactive first, so the refusal is about who connects the link and not about a
  // link still up at this end.
  r = net.ctl({"link", "start", "LINKEC", "--node", "NODEC"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tavrinctl: LINKEC is connected by ENLU\n");
  // The same command on a link already down gets another reply than the first stop did.
  r = net.ctl({"link", "stop", "LINKEC", "--node", "ENLU"});
  EXPECT_EQ(r.out, "link LINKEC is held down\n");
  // With --wait the reply itself carries the final state, so "active" is checked once here and not
  // polled. "waited_out" would tell that the 20 s ran out.
  r = net.ctl({"link", "start", "LINKEC", "--node", "ENLU", "--wait=20", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(json_check(net, r.out,
                         "[l] = d[\"links\"]; assert (l[\"link_name\"], l[\"outcome\"], l[\"state\"]) "
                         "== (\"LINKEC\", \"started\", \"active\") and d[\"waited_out\"] is False"))
      << r.out;
  // Starting a link that is up is answered with its state, not with "started".
  r = net.ctl({"link", "start", "LINKEC", "--node", "ENLU"});
  EXPECT_EQ(r.out, "link LINKEC is active\n");
  r = net.ctl({"link", "stop", "NOSUCH", "--node", "ENLU"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tavrinctl: link stop: no link NOSUCH on this node\n");
  // A wait that is over before the link is up fails, naming it.
  ASSERT_EQ(net.ctl({"link", "stop", "LINKEC", "--node", "ENLU", "--now"}).exit_code, 0);
  // Without its partner the link cannot come up, so the 0.3 s below must run out. The link was
  // stopped before that, so the start still has something to do and says "started".
  ASSERT_TRUE(net.stop_nodes({"NODEC"}));
  r = net.ctl({"link", "start", "LINKEC", "--node", "ENLU", "--wait=0.3"});
  EXPECT_EQ(r.exit_code, 1);
  // The start itself was accepted and is reported on standard output; only the wait failed, which
  // shows in the exit code and on standard error.
  EXPECT_EQ(r.out, "link LINKEC started\n");
  EXPECT_EQ(first_line(r.err), "tavrinctl: link LINKEC is not active after 0.3 s (it is inactive)");
  // The reason for the failed attempt may be recorded after the 0.3 s are over, hence the polling.
  EXPECT_TRUE(eventually(net, {"links", "--node", "ENLU", "--json"},
                         "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                         "assert \"does not answer\" in l[\"LINKEC\"][\"last_error\"]"));
}

// The parts share one network and build on it: the copy leaves a session to stop, the side
// information is defined, used and deleted, and the attach manager is stopped last, after the
// copies that need a program started on ENLU.
TEST(TavrinctlQueries, SessionStopSideInfoCnosAndAmStart) {
  TestNetwork net = TestNetwork::demo({"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  // The copy is there for the session it leaves on LINKAE; without one, "sessions"[0] below would
  // raise.
  ASSERT_EQ(net.run("NODEA", "DOCFETCH", {"sample.txt", net.runtime_dir() + "/copy.txt"}).exit_code, 0);
  const RunResult links = net.ctl({"links", "--node", "NODEA", "--json"});
  const std::string id_file = net.runtime_dir() + "/id.txt";
  // json_check returns only whether the code ran without failing, so the Python code hands the
  // session ID over through a file.
  ASSERT_TRUE(json_check(net, links.out,
                         "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                         "open(\"" + id_file + "\", \"w\")"
                         ".write(l[\"LINKAE\"][\"sessions\"][0][\"session_id\"])"));
  std::string id;
  std::getline(std::ifstream(id_file), id);
  RunResult r = net.ctl({"session", "stop", id, "--node", "NODEA"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "session " + id + " ended\n");
  // Asked at ENLU, though the stop was given to NODEA: the session has to go at both ends, and the
  // partner may learn of it a little later.
  EXPECT_TRUE(eventually(net, {"links", "--node", "ENLU", "--json"},
                         "l = {x[\"link_name\"]: x for x in d[\"links\"]}; "
                         "assert \"" + id + "\" not in "
                         "[s[\"session_id\"] for s in l[\"LINKAE\"][\"sessions\"]]"));
  // No polling here: once the first stop has answered "ended", NODEA must no longer know the ID.
  r = net.ctl({"session", "stop", id, "--node", "NODEA"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tavrinctl: session stop: no session " + id + " on this node\n");

  // Side information; a name that begins with "-" after "--".
  r = net.ctl({"sideinfo", "define", "--node", "NODEA", "--", "-ODD", "NET1.ENLU", "#INTER", "DOCVAULT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "side information -ODD defined\n");
  // The whole entry is compared, so a key added to the entries would fail this check.
  EXPECT_TRUE(json_check(net, net.ctl({"sideinfo", "--node", "NODEA", "--json"}).out,
                         "assert {\"sym_dest_name\": \"-ODD\", \"fq_partner_lu_name\": \"NET1.ENLU\", "
                         "\"mode_name\": \"#INTER\", \"tp_name\": \"DOCVAULT\"} in d[\"entries\"]"));
  // A copy through the new entry shows that it can be used, not only listed.
  EXPECT_EQ(net.run("NODEA", "DOCFETCH", {"sample.txt", net.runtime_dir() + "/two.txt", "-ODD"})
                .exit_code,
            0);
  // The name has 11 characters, three over the limit of 8.
  r = net.ctl({"sideinfo", "define", "TOOLONGNAME", "NET1.ENLU", "#INTER", "DOCVAULT", "--node", "NODEA"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(first_line(r.err),
            "tavrinctl: sideinfo define: a destination name has 1 to 8 characters, no blank");
  EXPECT_EQ(net.ctl({"sideinfo", "delete", "--node", "NODEA", "--", "-ODD"}).exit_code, 0);
  // Deleting twice is an error, which also proves that the first delete took the entry away.
  r = net.ctl({"sideinfo", "delete", "--node", "NODEA", "--", "-ODD"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tavrinctl: sideinfo delete: no side information -ODD\n");

  // cnos with --wait, and the limit modes shows.
  r = net.ctl({"cnos", "NODEA", "ENLU", "#INTER", "--limit", "3", "--wait", "--node", "NODEA", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(json_check(net, r.out,
                         "assert (d[\"fq_lu_name\"], d[\"fq_partner_lu_name\"], d[\"mode_name\"], "
                         "d[\"session_limit\"]) == (\"NET1.NODEA\", \"NET1.ENLU\", \"#INTER\", 3)"))
      << r.out;
  // The partner is asked once, without polling: after cnos --wait the new limit must already hold
  // on ENLU as well.
  EXPECT_TRUE(json_check(net, net.ctl({"modes", "--node", "ENLU", "--json"}).out,
                         "[m] = [x for x in d[\"modes\"] if x[\"fq_partner_lu_name\"] == \"NET1.NODEA\" "
                         "and x[\"mode_name\"] == \"#INTER\"]; assert m[\"session_limit\"] == 3"));
  // Stopped first, so that the start below has something to start.
  EXPECT_EQ(net.ctl({"am", "stop", "--node", "ENLU"}).exit_code, 0);
  r = net.ctl({"am", "start", "--wait", "--node", "ENLU"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "attach manager started\n");
}

// Two readers run in the background, a log follower on ENLU and a status watcher on NODEA. The
// test causes one event for each, a failed copy and a stopped link, then ends both and checks all
// they wrote.
TEST(TavrinctlQueries, LogSinceAndFollowAndStatusWatchInAPipe) {
  TestNetwork net = TestNetwork::demo();
  ASSERT_TRUE(net.started()) << net.start_log();
  // The watcher must see the links up from its first look, since its line on the change is
  // expected to say "was active".
  ASSERT_TRUE(eventually(net, {"links", "--node", "NODEA", "--json"},
                         "assert all(x[\"state\"] == \"active\" for x in d[\"links\"])"));
  const pid_t follower = net.spawn("ENLU", "tavrinctl", {"log", "--follow", "--json"});
  const pid_t watcher =
      net.spawn("NODEA", "tavrinctl", {"status", "--watch", "--interval", "0.1", "--node", "NODEA"});
  // The follower has asked once an entry written now reaches it: a first entry is waited for.
  RunResult log;
  ASSERT_EQ(net.run("NODEA", "DOCFETCH", {"no-such-file.txt"}).exit_code, 1);
  // The entry may reach the log after DOCFETCH has ended. If it never does, the loop runs out and
  // the check after it fails, showing the log.
  for (int i = 0; i < 200; ++i) {
    log = net.ctl({"log", "--node", "ENLU", "--since", "1h"});
    if (log.out.find("APC0004E") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log.out.find("DOCVAULT  APC0004E: "), std::string::npos) << log.out;
  EXPECT_EQ(net.ctl({"log", "--node", "ENLU", "--since", "2099-01-01"}).out, "");
  ASSERT_EQ(net.ctl({"link", "stop", "LINKAC", "--node", "NODEA"}).exit_code, 0);
  // Five of the watcher's intervals of 0.1 s, so that it can notice the stopped link before it is
  // ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(follower, SIGTERM);
  ::kill(watcher, SIGTERM);
  const RunResult followed = net.wait(follower);
  const RunResult watched = net.wait(watcher);
  EXPECT_NE(followed.out.find("\"message_id\":\"APC0004E\""), std::string::npos) << followed.out;
  // The output opens with an entry, with no heading before it, and names ENLU although no --node
  // was given: the follower asks the node it was spawned on.
  EXPECT_EQ(followed.out.rfind("{\"log_of\":\"ENLU\",\"entry\":{", 0), 0u) << followed.out;
  // The whole status once, then a line for what changed.
  EXPECT_EQ(watched.out.rfind("NODEA: running (pid ", 0), 0u) << watched.out;
  EXPECT_NE(watched.out.find(" NODEA link LINKAC to NODEC: inactive (X.25 link held down"),
            std::string::npos)
      << watched.out;
  EXPECT_NE(watched.out.find("(was active, 0 sessions, 0 conversations)"), std::string::npos)
      << watched.out;
  // SIGTERM is a regular end for --watch, with exit code 0.
  EXPECT_EQ(watched.exit_code, 0);
}

TEST(TavrinctlQueries, ExplainSaysWhatACodeMeans) {
  TestNetwork net = TestNetwork::demo({"NODEC"});
  ASSERT_TRUE(net.started()) << net.start_log();
  struct Case {
    std::vector<std::string> args;
    // Hides the function first_line only inside Case; the loop below still calls the function.
    std::string first_line;
  };
  // The form of the argument decides how it is read: four digits with a second code as an APPC
  // pair, "27" as a CPI-C number, eight digits alone as a sense code, and names as they stand. A
  // leading 0x is accepted.
  const Case cases[] = {
      {{"explain", "0003", "084C0000"},
       "APPC primary 0003 ALLOCATION_ERROR: the conversation could not be allocated"},
      {{"explain", "27"}, "CPI-C 27 CM_RESOURCE_FAILURE_RETRY: the session failed; a retry may work"},
      {{"explain", "CM_TPN_NOT_RECOGNIZED"},
       "CPI-C 9 CM_TPN_NOT_RECOGNIZED: the partner has no TP of that name"},
      {{"explain", "10086021"}, "sense 10086021 TPN_NOT_RECOGNIZED: the partner has no TP of that name"},
      {{"explain", "0x0002", "0x00000508"},
       "APPC primary 0002 STATE_CHECK: the verb is not allowed in the conversation's state"},
  };
  for (const auto& c : cases) {
    const RunResult r = net.ctl(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(first_line(r.out), c.first_line);
  }
  // The first line printed covers only the primary code, so the secondary one is checked here;
  // "[p, s]" demands exactly two entries.
  const RunResult pair = net.ctl({"explain", "0003", "084C0000", "--json"});
  EXPECT_TRUE(json_check(net, pair.out,
                         "[p, s] = d[\"codes\"]; assert p[\"name\"] == \"ALLOCATION_ERROR\"; "
                         "assert (s[\"kind\"], s[\"code\"], s[\"name\"]) == (\"sense\", \"084C0000\", "
                         "\"TP_NOT_AVAILABLE_NO_RETRY\") and \"tplog\" in s[\"usual_cause\"]"))
      << pair.out;
  EXPECT_EQ(net.ctl({"explain", "99"}).exit_code, 1);
}

}  // namespace
