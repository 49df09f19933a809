// Records that reach a receiving program's process before it asks for them, with real tavrind
// processes and appc_script at both ends: they are received in the order sent, in pieces as the
// receive lengths ask, whether the program's first receive finds them there or on their way.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tavrin::test
