// The remote query entries and the X.25 event wait, called from this process against a real node
// (and, first, with none). One test: a process's entries stay with the node they first reached.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "one_node_network.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"
#include "tavrin/x25.h"
#include "test_network.h"
#include "zolvane/far_ptr.h"

namespace tavrin::test {
namespace {

namespace rq = remote_query;

TEST(ServiceQueries, AnswerNotStartedWithoutANodeThenTellTheNodesServices) {
  char empty[] = "/tmp/tvq-XXXXXX";
  ASSERT_NE(::mkdtemp(empty), nullptr);
  ::setenv("TAVRIN_RUNTIME_DIR", empty, 1);
  ::setenv("TAVRIN_NODE", "NODEA", 1);
  std::uint32_t count = 4;
  std::uint8_t records[64] = {};
  EXPECT_EQ(TvkQueryServices(rq::kQueryProduct, rq::kSelectProduct, records, &count), rq::kNotStarted);
  std::uint8_t area[x25::kMinAreaSize] = {};
  std::uint8_t result[4] = {};
  const auto area_ptr = zolvane::far_ptr_to(area, sizeof area);
  const auto result_ptr = zolvane::far_ptr_to(result, sizeof result);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(X25WaitEvent(x25::kWaitForEvent, area_ptr, result_ptr), x25::kNotStarted);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));

  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  ::setenv("TAVRIN_RUNTIME_DIR", net.runtime_dir().c_str(), 1);

  count = 1;
  ASSERT_EQ(TvkQueryServices(rq::kQueryProduct, rq::kSelectProduct, records, &count), rq::kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(records + rq::product_record::kName), "TAVRIN");
  count = 1;
  EXPECT_EQ(TvkQueryServices(rq::kQueryServiceList, rq::kSelectAllServices, records, &count),
            rq::kMoreData);
  EXPECT_EQ(count, 7u);  // APPC, CPIC, ATTACH, LINKS, X25, MSGLOG, SIDEINF: no link here
  std::uint32_t state = 99;
  std::uint8_t detail[rq::kStateDetailSize];
  EXPECT_EQ(TvkQueryServiceState(rq::kServiceKernel, &state, detail), rq::kOk);
  EXPECT_EQ(state, rq::kStateStarted);
  EXPECT_EQ(TvkQueryServiceState(77, &state, detail), rq::kUnknownService);
  // The attach manager (service 4) stops and starts for real.
  EXPECT_EQ(TvkStopService(rq::kStopNormal, 4), rq::kOk);
  EXPECT_NE(net.ctl({"status", net.network_file()}).out.find("attach manager: stopped"),
            std::string::npos);
  EXPECT_EQ(TvkStartService(4), rq::kOk);
  EXPECT_EQ(X25WaitEvent(x25::kWaitForEvent, area_ptr, result_ptr), x25::kOk);
  EXPECT_EQ(get_host32(result), 0u);  // no X.25 link, no event
}

}  // namespace
}  // namespace tavrin::test
