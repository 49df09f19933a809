// Conversations on one node, with real tavrind processes and the appc_script and cpic_script
// test programs at both ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <sys/un.h>
#include <unistd.h>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

// The partner's half of a conversation is seen only here: a program the node starts writes its
// step results to this log, while net.run returns just the requester's output.
std::string tp_log(const TestNetwork& net, const std::string& tp_name) {
  return net.state_dir("NODEA") + "/tp-" + tp_name + ".log";
}

// The partner ends the conversation with the data of its one send, so the requester's single recv
// brings both pong and the request to confirm (wr=0402), which the confirmed step answers.
TEST(Conversation, MappedExchangeWithConfirmDeallocation) {
  TestNetwork net(one_node_network(
      tp("ECHO", "appc_script", R"("ralloc:ECHO", "recv", "send:pong:6", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:ECHO:mapped:confirm", "send:ping:4", "recv",
                          "confirmed", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The whole output is compared, so an added line or a changed code in any step fails the test;
  // the partner's log below is only searched for parts.
  EXPECT_EQ(r.out,
            "start 0000 00000000\n"
            "alloc 0000 00000000 sense=00000000\n"
            "send 0000 00000000 rts=0\n"
            "recv 0000 00000000 wr=0402 len=4 data=pong rts=0\n"
            "confirmed 0000 00000000\n"
            "end 0000 00000000\n");
  // The partner is another process and may still be writing when the requester has exited. Its
  // last step's line must be there before the log is read.
  ASSERT_TRUE(wait_for_text(tp_log(net, "ECHO"), "end 0000"));
  const std::string log = read_file(tp_log(net, "ECHO"));
  EXPECT_NE(log.find("ralloc 0000 00000000 partner=- fq=NET1.NODEA"), std::string::npos) << log;
  EXPECT_NE(log.find("recv 0000 00000000 wr=0102 len=4 data=ping"), std::string::npos) << log;
  EXPECT_NE(log.find("send 0000 00000000"), std::string::npos) << log;
}

// The 100 bytes meet receives of at most 30: 30 + 30 + 30 + 10, hence four recv steps in the
// partner's script. The three full pieces come as wr=0004, data incomplete, and the last 10 bytes
// as wr=0102.
TEST(Conversation, BasicRecordLargerThanTheReceiveComesInPieces) {
  TestNetwork net(one_node_network(tp(
      "PIECES", "appc_script", R"("ralloc:PIECES", "recv:30", "recv:30", "recv:30", "recv:30", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:NET1.LUB:PIECES:basic:none", "sendn:100:4", "recv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(wait_for_text(tp_log(net, "PIECES"), "end 0000"));
  const std::string log = read_file(tp_log(net, "PIECES"));
  // One match is enough here, so the search does not count the full pieces; the piece of 10 bytes
  // below is what shows that three of 30 came before it.
  EXPECT_NE(log.find("recv 0000 00000000 wr=0004 len=30"), std::string::npos) << log;
  EXPECT_NE(log.find("recv 0000 00000000 wr=0102 len=10"), std::string::npos) << log;
}

// The two scripts run in step: "one" asks for a confirmation and gets it, "two" hands over the
// permission to send, and the partner uses that for senderror. The requester's only recv takes the
// error report, so the partner's "no" is never looked for.
TEST(Conversation, ConfirmAndSendError) {
  TestNetwork net(one_node_network(
      tp("CONF", "appc_script", R"("ralloc:CONF", "recv", "confirmed", "recv", "senderror", "send:no", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:CONF", "send:one:2", "send:two:4", "recv", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The confirmation comes back; then the partner, given the permission to send with the second
  // record, reports an error: the wait ends with 0x000C (no truncation: the partner was sending).
  EXPECT_NE(r.out.find("send 0000 00000000 rts=0\nsend 0000 00000000 rts=0\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("recv 000C 00000000"), std::string::npos) << r.out;
  ASSERT_TRUE(wait_for_text(tp_log(net, "CONF"), "end 0000"));
  const std::string log = read_file(tp_log(net, "CONF"));
  // wr=0202 shows that the record and the request to confirm it arrived on the same receive, which
  // is why the partner's next step is confirmed and not another recv.
  EXPECT_NE(log.find("recv 0000 00000000 wr=0202 len=3 data=one"), std::string::npos) << log;
}

// The TP has no command, so the node has nothing to start and the conversation must wait for a
// program that asks for it by name.
TEST(Conversation, HandStartedPartnerTakesTheQueuedConversation) {
  TestNetwork net(one_node_network(tp("HAND", "", "", "queue")));
  ASSERT_TRUE(net.started()) << net.start_log();
  // spawn does not wait for the program, so either its ralloc or the requester's allocation may
  // reach the node first. The test holds in both orders.
  const pid_t receiver = net.spawn("NODEA", "appc_script", {"ralloc:HAND", "recv", "end"});
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:HAND", "send:hello:5", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto got = net.wait(receiver, std::chrono::seconds(20));
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_NE(got.out.find("recv 0000 00000000 wr=0002 len=5 data=hello"), std::string::npos)
      << got.out;
}

// The final 1 passed to tp keeps the queue's wait short. By the time it runs out alloc and send
// have already returned, so the refusal reaches the requester on its recv.
TEST(Conversation, QueuedConversationNobodyTakesIsRefusedWhenItsTimeRunsOut) {
  TestNetwork net(one_node_network(tp("WAITS", "", "", "queue", 1)));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script", {"start", "alloc:PARTNER:WAITS", "send:x:4", "recv"});
  EXPECT_NE(r.out.find("recv 0003 084B6031"), std::string::npos) << r.out;
}

// The partner leaves with exit status 3 after its recv, without deallocating or ending its TP. The
// node has to notice the end of the process and turn it into 0007 for the requester, whose recv
// would otherwise wait on.
TEST(Conversation, PartnerKilledMidConversationGivesTheAbendCode) {
  TestNetwork net(one_node_network(tp("DIES", "appc_script", R"("ralloc:DIES", "recv", "exit:3")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:DIES", "send:x:4", "recv", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("recv 0007 00000000"), std::string::npos) << r.out;
}

// started() is not asserted in this test, because the command of BROKEN does not exist and `up`
// therefore reports a failure although the node runs.
TEST(Conversation, AllocationErrors) {
  TestNetwork net(one_node_network(
      tp("BROKEN", "no_such_program", "") + tp("QUEUED", "", "", "queue")));
  // The node starts all the same: `up` names the TP whose command is missing, and fails.
  ASSERT_NE(net.start_log().find("tavrinctl: NODEA: tp BROKEN: command "), std::string::npos)
      << net.start_log();
  // The cases differ in where the error shows. An unknown partner fails in alloc itself; the other
  // two allocations are accepted and fail on a later send. For the undefined TP the first send
  // still returns 0000 and the second brings 0003 with the sense code.
  struct Case {
    const char* what;
    std::vector<std::string> script;
    const char* expected;
  } cases[] = {
      {"unknown partner", {"start", "alloc:NOSUCH:ECHO"}, "alloc 0001 00000018"},
      {"undefined TP", {"start", "alloc:PARTNER:UNDEFINED", "send:x:0", "send:y:1"},
       "send 0000 00000000 rts=0\nsend 0003 10086021"},
      {"TP that cannot start", {"start", "alloc:PARTNER:BROKEN", "send:x:1"}, "send 0003 084C0000"},
  };
  for (const auto& c : cases) {
    const auto r = net.run("NODEA", "appc_script", c.script);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << ":\n" << r.out << r.err;
  }
  // This comes after the loop because the cases above need a running attach manager. Once it is
  // stopped, a TP that would have queued the conversation is refused with the same sense code,
  // 084B6031, as one whose queue wait ran out.
  ASSERT_EQ(net.ctl({"am", "stop", "--node", "NODEA"}).exit_code, 0);
  const auto stopped = net.run("NODEA", "appc_script", {"start", "alloc:PARTNER:QUEUED", "send:x:1"});
  EXPECT_NE(stopped.out.find("send 0003 084B6031"), std::string::npos) << stopped.out;
}

// A program whose sends go behind still hears of the partner's request to send: the send after
// it reaches the node and tells it.
TEST(Conversation, ARequestToSendReachesASenderWhoseSendsGoBehind) {
  // Each partner receives once, asks to send, then receives three more times, which matches the
  // four sends a, b, c and d. The requester's pause of 500 ms gives the request time to arrive
  // before c is sent.
  TestNetwork net(one_node_network(
      tp("ASKS", "appc_script", R"("ralloc:ASKS", "recv", "rts", "recv", "recv", "recv", "end")") +
      tp("CECHO", "cpic_script", R"("accept", "recv", "rts", "recv", "recv", "recv")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto appc = net.run("NODEA", "appc_script",
                            {"start", "alloc:PARTNER:ASKS:mapped:none", "send:a:1", "send:b:1",
                             "sleep:500", "send:c:1", "send:d:1", "dealloc:1", "end"});
  EXPECT_EQ(appc.exit_code, 0) << appc.err;
  // The search takes rts=1 on whichever send reports it, since the exact one depends on timing.
  EXPECT_NE(appc.out.find("send 0000 00000000 rts=1\n"), std::string::npos) << appc.out;
  // The destination TOECHO leads to the TP named CECHO, so the CPI-C tests that use it have to
  // give their partner that name.
  const auto cpic = net.run("NODEA", "cpic_script",
                            {"init:TOECHO", "alloc", "set:CMSST:1", "send:a", "send:b", "sleep:500", "send:c",
                             "send:d", "dealloc"});
  EXPECT_EQ(cpic.exit_code, 0) << cpic.err;
  EXPECT_NE(cpic.out.find("send 0 rts=1\n"), std::string::npos) << cpic.out;
}

// NODEA is running, so the F004 also shows that a program which names another node is not served
// by the one that happens to be there.
TEST(Conversation, NoNodeAnswersNotStarted) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NOSUCHNODE", "appc_script", {"start"});
  EXPECT_EQ(r.out, "start F004 00000000\n");
}

// The two starts are separate processes, so the count of one is kept by the node: the first start
// uses up the fault and the second gets the normal answer.
TEST(Conversation, InjectedFaultReachesTheProgram) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_EQ(net.ctl({"inject", "--node", "NODEA", "verb=0x1400", "primary=0xF003", "count=1"}).exit_code, 0);
  EXPECT_EQ(net.run("NODEA", "appc_script", {"start"}).out, "start F003 00000000\n");
  EXPECT_EQ(net.run("NODEA", "appc_script", {"start"}).out, "start 0000 00000000\n");
}

// Right after alloc the requester may send and has nothing to confirm, so confirmed returns 0002.
// The send that follows must still succeed: a state check leaves the conversation as it was.
TEST(Conversation, VerbInTheWrongStateIsAStateCheck) {
  TestNetwork net(one_node_network(tp("ECHO", "appc_script", R"("ralloc:ECHO", "recv", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:ECHO", "confirmed", "send:x:5", "end"});
  EXPECT_NE(r.out.find("confirmed 0002"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("send 0000"), std::string::npos) << r.out;
}

// The ECHO script takes one conversation and ends, so fifty requesters need fifty runs of it.
TEST(Conversation, FiftyConversationsAtOnce) {
  TestNetwork net(one_node_network(
      tp("ECHO", "appc_script", R"("ralloc:ECHO", "recv", "send:pong:6", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  std::vector<pid_t> requesters;
  // All requesters are spawned before the first wait, otherwise they would run one after another
  // and never overlap.
  for (int i = 0; i < 50; ++i) {
    requesters.push_back(net.spawn("NODEA", "appc_script",
                                   {"start", "alloc:PARTNER:ECHO", "send:ping:4", "recv",
                                    "confirmed", "end"}));
  }
  // Counting completions rather than asserting inside the loop lets every process be waited for,
  // and a failure then tells how many got through.
  int completed = 0;
  for (pid_t pid : requesters) {
    const auto r = net.wait(pid, std::chrono::seconds(60));
    if (r.exit_code == 0 && r.out.find("wr=0402 len=4 data=pong") != std::string::npos) ++completed;
  }
  EXPECT_EQ(completed, 50);
}

// The test writes raw bytes to the node's own socket, as no script step could send a malformed
// request. Each sample gets a fresh connection.
TEST(Conversation, MalformedRequestsEndOnlyTheirSession) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string path = net.runtime_dir() + "/NODEA.sock";
  // The explicit lengths are needed because the samples contain zero bytes, at which a string
  // built from the bare literal would end: the second would shrink from 9 bytes to 1.
  for (const std::string& garbage : {std::string("\xff\xff\xff\x7f", 4), std::string("\x05\0\0\0\x02xxxx", 9),
                                    std::string("\x01\0\0\0\x63", 5)}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so copying at most one byte less than the array leaves the path
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
    char byte;
    // The read blocks until the node acts. An orderly close gives 0 and a reset gives -1, and both
    // count as closed; a byte of answer would give 1 and fail.
    EXPECT_LE(::read(fd, &byte, 1), 0);  // the node closes this connection
    ::close(fd);
  }
  // A new program can still start, so the node itself outlived all three connections.
  EXPECT_EQ(net.run("NODEA", "appc_script", {"start"}).out, "start 0000 00000000\n");
}

// Sync level 1 (confirm) makes the partner's dealloc wait for the requester's confirmed. The
// partner got data and permission to send together, so CMSED has to say which side its error
// belongs to; with 1, a send error, the requester sees 21 and not the purging code 22.
TEST(CpicConversation, SideInformationAllocationAndConfirmedDeallocation) {
  TestNetwork net(one_node_network(tp(
      "CECHO", "cpic_script",
      R"("accept", "recv", "set:CMSED:1", "serr", "send:bad", "dealloc")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "cpic_script",
                         {"init:TOECHO", "set:CMSSL:1", "alloc", "send:request", "recv", "recv",
                          "confirmed", "state"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The last line shows the conversation is gone: once confirmed has completed the deallocation,
  // its ID is no longer valid and asking for the state gives 24.
  EXPECT_EQ(r.out,
            "init 0\nset CMSSL 0\nalloc 0\nsend 0 rts=0\n"
            "recv 21 data=0 len=0 status=0 text=\n"
            "recv 0 data=2 len=3 status=4 text=bad\n"
            "confirmed 0\nstate 24 -1\n");
  ASSERT_TRUE(wait_for_text(tp_log(net, "CECHO"), "dealloc"));
  const std::string log = read_file(tp_log(net, "CECHO"));
  EXPECT_NE(log.find("recv 0 data=2 len=7 status=1 text=request"), std::string::npos) << log;
  EXPECT_NE(log.find("dealloc 0"), std::string::npos) << log;
}

// Without a sync level there is nothing to confirm: the first recv brings the data and the second
// reports the end as return code 18.
TEST(CpicConversation, DeallocateWithNoSyncLevelGivesDeallocatedNormal) {
  TestNetwork net(
      one_node_network(tp("CECHO", "cpic_script", R"("accept", "recv", "send:bye", "dealloc")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "cpic_script", {"init:TOECHO", "alloc", "send:hi", "recv", "recv"});
  EXPECT_EQ(r.out,
            "init 0\nalloc 0\nsend 0 rts=0\nrecv 0 data=2 len=3 status=0 text=bye\n"
            "recv 18 data=0 len=0 status=0 text=\n");
}

// A requester that leaves a basic record unfinished and reports an error never leaves its partner
// waiting for the rest: the partner receives what came, then the truncation.
TEST(CpicConversation, SendErrorInTheMiddleOfARecordEndsThePartnersReceive) {
  // The record announces 12 bytes but only 5 are sent, the two length bytes and abc, so 7 are
  // outstanding when serr comes. CMSCT:0 makes the conversation basic, where the program writes
  // the length itself, and CMSST:1 flushes each send so that the fragment leaves at once.
  TestNetwork net(one_node_network(tp(
      "CECHO", "cpic_script", R"("accept", "recv", "recv", "set:CMSDT:3", "dealloc")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  // The pause lets the partner's receive be waiting when the error comes.
  const auto r = net.run("NODEA", "cpic_script",
                         {"init:TOECHO", "set:CMSCT:0", "alloc", "set:CMSST:1", "record:abc:12",
                          "sleep:200", "serr", "recv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The 17 comes from the partner, whose dealloc with CMSDT:3 is an abnormal end.
  EXPECT_EQ(r.out,
            "init 0\nset CMSCT 0\nalloc 0\nset CMSST 0\nrecord 0 rts=0\nserr 0\n"
            "recv 17 data=0 len=0 status=0 text=\n");
  ASSERT_TRUE(wait_for_text(tp_log(net, "CECHO"), "dealloc"));
  // The lines are searched for as one block, so nothing may come between the fragment (data=3,
  // incomplete) and the 23 that reports the truncation.
  EXPECT_NE(read_file(tp_log(net, "CECHO"))
                .find("accept 0\nrecv 0 data=3 len=5 status=0 text=..abc\n"
                      "recv 23 data=0 len=0 status=0 text=\nset CMSDT 0\ndealloc 0\n"),
            std::string::npos)
      << read_file(tp_log(net, "CECHO"));
}

// The abnormal end reaches the partner while the requester's process lives on.
TEST(CpicConversation, AbnormalEndInTheMiddleOfARecordEndsThePartnersReceive) {
  // The requester sleeps for 60 s after its dealloc, so the partner's 17 can only come from that
  // dealloc and not from the end of the process.
  TestNetwork net(one_node_network(tp("CECHO", "cpic_script", R"("accept", "recv", "recv")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const pid_t requester = net.spawn(
      "NODEA", "cpic_script",
      {"init:TOECHO", "set:CMSCT:0", "alloc", "set:CMSST:1", "record:abc:12", "sleep:200",
       "set:CMSDT:3", "dealloc", "sleep:60000"});
  // The result is kept and asserted further down, so that the requester is killed and collected
  // even when the partner was never released.
  const bool released = wait_for_text(tp_log(net, "CECHO"), "recv 17");
  // The node answers both ends at once: the partner may have printed before the requester read
  // its own answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(requester, SIGKILL);
  // No exit code is checked, since the requester was ended by SIGKILL.
  const auto r = net.wait(requester);
  EXPECT_NE(r.out.find("record 0 rts=0\nset CMSDT 0\ndealloc 0\n"), std::string::npos) << r.out;
  ASSERT_TRUE(released) << read_file(tp_log(net, "CECHO"));
  EXPECT_NE(read_file(tp_log(net, "CECHO"))
                .find("accept 0\nrecv 0 data=3 len=5 status=0 text=..abc\n"
                      "recv 17 data=0 len=0 status=0 text=\n"),
            std::string::npos)
      << read_file(tp_log(net, "CECHO"));
}

// The first alloc fails with 19 because no partner has been named yet. It leaves the conversation
// initialized, so the set calls and the second alloc go on with the same one.
TEST(CpicConversation, BlankDestinationIsNamedByTheSetCalls) {
  TestNetwork net(
      one_node_network(tp("CECHO", "cpic_script", R"("accept", "recv", "send:bye", "dealloc")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "cpic_script",
                         {"init:", "alloc", "name:CMSPLN:NET1.LUB", "name:CMSMN:#INTER",
                          "name:CMSTPN:CECHO", "alloc", "send:hi", "recv", "recv"});
  EXPECT_EQ(r.out,
            "init 0\nalloc 19\nname CMSPLN 0\nname CMSMN 0\nname CMSTPN 0\nalloc 0\n"
            "send 0 rts=0\nrecv 0 data=2 len=3 status=0 text=bye\n"
            "recv 18 data=0 len=0 status=0 text=\n");
}

// The two failures differ: accept with no conversation waiting is a state check (25), while init
// with a destination that is not defined is a parameter check (24).
TEST(CpicConversation, AcceptStartedByHandWithNothingQueuedFails) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  EXPECT_EQ(net.run("NODEA", "cpic_script", {"accept"}).out, "accept 25\n");
  EXPECT_EQ(net.run("NODEA", "cpic_script", {"init:NOSUCH"}).out, "init 24\n");
}

TEST(SideInformation, DefinitionsSurviveARestart) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  EXPECT_EQ(net.run("NODEA", "cpic_script", {"defside:NEWDEST:NET1.LUB:#INTER:CECHO"}).out,
            "defside 0\n");
  // The definition was made at run time and is in no network file, so getside can find it after
  // the restart only if the node stored it.
  ASSERT_TRUE(net.stop_nodes({"NODEA"}));
  ASSERT_TRUE(net.start_nodes({"NODEA"}));
  const auto r = net.run("NODEA", "cpic_script", {"getside:NEWDEST", "delside:NEWDEST", "delside:NEWDEST"});
  // The names come back padded with blanks, so the blanks in the expected text count. The second
  // delside gives 24 because the first one really removed the entry.
  EXPECT_EQ(r.out, "getside 0 NET1.LUB          #INTER   CECHO           \ndelside 0\ndelside 24\n");
}

}  // namespace
}  // namespace tavrin::test
