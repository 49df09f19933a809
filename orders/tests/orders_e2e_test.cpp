// The four order programs end to end on the demo network: destadd, ordentry and destrem on NODEA,
// acctchk started by ENLU's attach manager for the TP name ACCTCHK, across the link between them.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "blanks.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string kDestaddOut =
    "SIDE-INFO CREATED\n"
    "EXTRACTING NEWLY DEFINED SIDE INFORMATION\n" +
    std::string(25, '-') + "\nSIDE INFORMATION OBTAINED\n" + std::string(25, '-') +
    "\nPARTNER TP NAME = ACCTCHK" + blanks(57) + "\nPARTNER LU NAME = NET1.ENLU" + blanks(8) +
    "\nMODE NAME       = #INTER" + blanks(2) + "\nPROGRAM: DESTADD EXECUTION COMPLETE\n";

const std::string kOrderSent =
    "ORDENTRY CONVERSATION INITIALIZED\n"
    "ORDENTRY CONVERSATION ALLOCATED\n"
    "ORDENTRY DATA RECORD SENT\n";

const std::string kReport = " 0010   XYZ INC." + blanks(12) + blanks(5) + "   5000.00 " + blanks(5) +
                            "    724.50 " + blanks(35) + "\n";

const std::string kOrdentryAbended =
    kOrderSent + "ORDENTRY RESULTS RECORD RECEIVED\n" +
    "ORDENTRY PROGRAM - RECEIVE PROCESSING TERMINATED" + blanks(11) + " RC= 000000017\n";

class OrdersEndToEnd : public testing::Test {
 protected:
  OrdersEndToEnd() : net_(TestNetwork::demo({"NODEA", "ENLU"})) {}

  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }

  // Where acctchk runs.
  static std::string server() { return "ENLU"; }
  std::string acctchk_log() const { return net_.state_dir(server()) + "/tp-ACCTCHK.log"; }

  // Runs a program on NODEA, expecting its exit code and exact standard output.
  void expect_run(const std::string& program, int exit_code, const std::string& out) {
    SCOPED_TRACE(program);
    const RunResult r = net_.run("NODEA", program);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, exit_code);
  }

  // acctchk's whole TP log once its last line has been written.
  std::string acctchk_lines(const std::string& last_line) const {
    EXPECT_TRUE(wait_for_text(acctchk_log(), last_line)) << read_file(acctchk_log());
    return read_file(acctchk_log());
  }

  TestNetwork net_;
};

// The suites are named after the program each mostly checks.
using destrem_e2e = OrdersEndToEnd;
using acctchk_e2e = OrdersEndToEnd;

// destrem removes the entry; a second destrem and ordentry then find none.
TEST_F(destrem_e2e, RemovedEntryIsGoneForDestremAndOrdentry) {
  expect_run("destadd", 0, kDestaddOut);
  expect_run("destrem", 0, "SIDE INFO DELETED\nPROGRAM: DELETE SIDE EXECUTION COMPLETE\n");
  const std::string dashes(46, '-');
  expect_run("destrem", 1,
             "DESTREM PROGRAM - FAILURE TO DELETE SIDE-INFO" + blanks(13) + " RC= 000000024\n" +
                 dashes + "\nTHIS ERROR CAN RESULT FROM RUNNING DESTREM\n" +
                 "WHEN SIDE INFORMATION HAS ALREADY BEEN DELETED\n" + dashes + "\n");
  expect_run("ordentry", 1,
             "ORDENTRY PROGRAM - INITIALIZATION PROCESSING TERMINATED" + blanks(4) +
                 " RC= 000000024\n");
}

// An order from ordentry through the entry destadd defined, with acctchk's first answer to one
// of its calls made a failure (rc 27) or with none: what ordentry shows, acctchk's whole TP log,
// and a line the node logs of acctchk's end.
struct Order {
  const char* name;
  const char* failed_call;  // acctchk's call the node answers with rc 27, or nullptr
  std::optional<int> ordentry_exit;  // with ordentry's output; neither checked when unset
  std::string ordentry_out;
  std::string acctchk_log;  // ends with acctchk's last line
  const char* node_log_line;  // or nullptr
};

void PrintTo(const Order& order, std::ostream* out) { *out << order.name; }

const std::string kAcctchkUntilProcessed =
    "ACCTCHK CONVERSATION ACCEPTED\n"
    "ACCTCHK RECORD RECEIVED\n" + kReport + "ACCTCHK DATA PROCESSED\n";
const std::string kAcctchkCompleted = kAcctchkUntilProcessed +
                                      "ACCTCHK RESULTS RECORD SENT\n"
                                      "ACCTCHK DEALLOCATED CONVERSATION\n"
                                      "PROGRAM: ACCTCHK EXECUTION COMPLETE\n";

class OrderToAcctchk : public OrdersEndToEnd, public testing::WithParamInterface<Order> {};

TEST_P(OrderToAcctchk, ShowsItsLinesOnBothSides) {
  const Order& order = GetParam();
  expect_run("destadd", 0, kDestaddOut);
  if (order.failed_call != nullptr) {
    const RunResult inject = net_.ctl({"inject", "--node", server(),
                                       std::string("call=") + order.failed_call, "rc=27",
                                       "program=acctchk"});
    ASSERT_EQ(inject.exit_code, 0) << inject.out << inject.err;
  }
  if (order.ordentry_exit) {
    expect_run("ordentry", *order.ordentry_exit, order.ordentry_out);
  } else {
    net_.run("NODEA", "ordentry");
  }
  const std::string& log = order.acctchk_log;
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_EQ(acctchk_lines(last), log);
  if (order.node_log_line != nullptr) {
    const std::string node_log = net_.runtime_dir() + "/logs/" + server() + ".log";
    EXPECT_TRUE(wait_for_text(node_log, order.node_log_line)) << read_file(node_log);
  }
}

// A failed receive or send ends acctchk with the abnormal deallocation its partner sees, and its
// failure line shows what the CMDEAL after the failure left (0). A CMDEAL that fails on the
// normal path keeps the lines of a normal run; only acctchk's exit code (2, in the node's log)
// tells of it.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderToAcctchk,
    testing::Values(
        Order{"ReachesAcctchkThroughTheDefinedEntry", nullptr, 0,
              kOrderSent + "CREDIT RECORD UPDATED    \n"
                           "ORDENTRY RESULTS RECORD RECEIVED\n"
                           "PROGRAM: ORDENTRY EXECUTION COMPLETE\n",
              kAcctchkCompleted, nullptr},
        Order{"ReceiveFailureDeallocatesAbnormally", "CMRCV", 1, kOrdentryAbended,
              "ACCTCHK CONVERSATION ACCEPTED\n"
              "ACCTCHK DEALLOCATED CONVERSATION\n"
              "ACCTCHK PROGRAM - RECEIVE PROCESSING TERMINATED" + blanks(11) +
                  " RC= 000000000\n",
              nullptr},
        Order{"SendFailureDeallocatesAbnormally", "CMSEND", 1, kOrdentryAbended,
              kAcctchkUntilProcessed + "ACCTCHK DEALLOCATED CONVERSATION\n" +
                  "ACCTCHK PROGRAM - SEND PROCESSING TERMINATED" + blanks(14) +
                  " RC= 000000000\n",
              nullptr},
        Order{"FailedDeallocationIsToldByTheExitCodeOnly", "CMDEAL", std::nullopt, "",
              kAcctchkCompleted, "ended with exit code 2,"}),
    [](const testing::TestParamInfo<Order>& param) { return std::string(param.param.name); });

// Started by hand there is no conversation to accept: the failure line at once, no wait.
TEST_F(acctchk_e2e, StartedByHandEndsWithTheAcceptFailure) {
  const RunResult r = net_.run(server(), "acctchk");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "ACCTCHK PROGRAM - ACCEPT PROCESSING TERMINATED" + blanks(12) +
                       " RC= 000000025\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace tavrin::test
