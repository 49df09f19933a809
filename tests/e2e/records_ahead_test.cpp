// Records that reach a receiving program's process before it asks for them, with real tavrind
// processes and appc_script at both ends: they are received in the order sent, in pieces as the
// receive lengths ask, whether the program's first receive finds them there or on their way; a
// receive that waits in the program's process gets the permission to send with the record before
// it, or apart as it asks, and gets from the node what cannot come ahead (a last record alone, an
// end, a fault injected while it waits).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

TEST(RecordsAhead, ReceivedInOrderAndInPiecesWhileTheyWaitInTheProgram) {
  // The records come after the receiver took the conversation and before its first receive, so
  // they have gone ahead to its process when it asks, before any reply said it receives.
  TestNetwork net(one_node_network(tp("LATE", "appc_script",
                                      R"("ralloc:LATE", "sleep:900", "recv:2", "recv", "recv",
                                         "recv", "recv", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:LATE:mapped:none", "sleep:300", "send:one:1",
                          "send:two:1", "send:three:1", "send:four:1", "dealloc:1", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log_file = net.state_dir("NODEA") + "/tp-LATE.log";
  ASSERT_TRUE(wait_for_text(log_file, "end 0000"));
  const std::string log = read_file(log_file);
  const char* const expected[] = {
      "recv 0000 00000000 wr=0004 len=2 data=on rts=0\n",
      "recv 0000 00000000 wr=0002 len=1 data=e rts=0\n",
      "recv 0000 00000000 wr=0002 len=3 data=two rts=0\n",
      "recv 0000 00000000 wr=0002 len=5 data=three rts=0\n",
  };
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << log;
    at = found + 1;
  }
  EXPECT_NE(log.find("data=four", at), std::string::npos) << log;
}

// Each line in order in text; the offset after the last one.
::testing::AssertionResult appear_in_order(const std::string& text,
                                           std::initializer_list<const char*> lines) {
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = text.find(line, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << line << " after offset " << at << " in\n" << text;
    }
    at = found + 1;
  }
  return ::testing::AssertionSuccess();
}

TEST(RecordsAhead, ThePermissionToSendComesWithTheRecordBeforeItOrApartAsTheReceiveAsks) {
  TestNetwork net(one_node_network(tp("ECHO", "appc_script", R"("ralloc:ECHO", "echo", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:ECHO:mapped:none", "send:one:4", "recv",
                          "send:two:4", "recv:100:1:apart", "recv:100:1:apart", "send:three:4",
                          "recv:2", "recv", "dealloc:1", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(appear_in_order(r.out, {"recv 0000 00000000 wr=0102 len=3 data=one rts=0\n",
                                      "recv 0000 00000000 wr=0002 len=3 data=two rts=0\n",
                                      "recv 0000 00000000 wr=0100 len=0 data= rts=0\n",
                                      "send 0000 00000000",
                                      "recv 0000 00000000 wr=0004 len=2 data=th rts=0\n",
                                      "recv 0000 00000000 wr=0102 len=3 data=ree rts=0\n",
                                      "dealloc 0000 00000000"}));
}

TEST(RecordsAhead, AReceiveWaitingInTheProgramGetsFromTheNodeWhatCannotComeAhead) {
  // The partner's last record comes alone, then its end: neither can go ahead of the receive.
  TestNetwork net(one_node_network(
      tp("LATE", "appc_script",
         R"("ralloc:LATE", "recv", "send:x:4", "recv", "sleep:300", "send:a:1", "sleep:300",
            "dealloc:1", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:PARTNER:LATE:mapped:none", "send:go:4", "recv",
                          "send:more:4", "recv", "recv", "end"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(appear_in_order(r.out, {"recv 0000 00000000 wr=0102 len=1 data=x rts=0\n",
                                      "recv 0000 00000000 wr=0002 len=1 data=a rts=0\n",
                                      "recv 0009 00000000"}));
}

TEST(RecordsAhead, AFaultInjectedWhileAReceiveWaitsInTheProgramMeetsIt) {
  TestNetwork net(one_node_network(
      tp("WAITS", "appc_script", R"("ralloc:WAITS", "recv", "send:x:4", "recv", "end")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  // The requester's record comes only once the partner has met the fault (at the gate).
  const std::string gate = net.runtime_dir() + "/gate";
  const pid_t requester =
      net.spawn("NODEA", "appc_script",
                {"start", "alloc:PARTNER:WAITS:mapped:none", "send:go:4", "recv", "gate:" + gate,
                 "send:late:4", "end"});
  const std::string log_file = net.state_dir("NODEA") + "/tp-WAITS.log";
  ASSERT_TRUE(wait_for_text(log_file, "send 0000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its receive waits now
  ASSERT_EQ(net.ctl({"inject", "--node", "NODEA", "verb=0x0B00", "primary=0xF003", "count=1"})
                .exit_code,
            0);
  ASSERT_TRUE(wait_for_text(log_file, "end 0000"));
  std::ofstream(gate) << "open\n";
  net.wait(requester, std::chrono::seconds(30));
  // The partner's record had not come: the receive met the fault at once.
  EXPECT_TRUE(appear_in_order(read_file(log_file), {"send 0000", "recv F003 00000000"}));
}

// The same for CPI-C: the permission to send comes with the record (Send-Pending state), a last
// record alone and the end come from the node.
TEST(RecordsAhead, ACpicReceiveWaitingInTheProgramGetsTheRecordWithThePermissionOrFromTheNode) {
  TestNetwork net(one_node_network(
      tp("CECHO", "cpic_script",
         R"("accept", "set:CMSST:3", "recv", "send:pong1", "recv", "send:pong2", "recv",
            "set:CMSST:1", "send:a", "sleep:300", "dealloc")")));
  ASSERT_TRUE(net.started()) << net.start_log();
  const auto r = net.run("NODEA", "cpic_script",
                         {"init:TOECHO", "alloc", "set:CMSST:3", "send:one", "recv", "state",
                          "send:two", "recv", "send:three", "recv", "recv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "init 0\nalloc 0\nset CMSST 0\nsend 0 rts=0\n"
            "recv 0 data=2 len=5 status=1 text=pong1\nstate 0 5\n"
            "send 0 rts=0\nrecv 0 data=2 len=5 status=1 text=pong2\n"
            "send 0 rts=0\nrecv 0 data=2 len=1 status=0 text=a\n"
            "recv 18 data=0 len=0 status=0 text=\n");
}

}  // namespace
}  // namespace tavrin::test
