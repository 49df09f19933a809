// The remote query entries by number, with no node running: each number of the list gives its
// entry, any other number none, and an entry called through its address answers as the node
// service that is not started.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "no_node.h"
#include "tavrin/remote_query.h"

namespace {

namespace rq = tavrin::remote_query;

using RemoteQuery = NoNode;

TEST_F(RemoteQuery, EachNumberGivesItsEntryAndOtherNumbersNone) {
  EXPECT_EQ(rq::entry_address(42), reinterpret_cast<rq::EntryAddress>(&TvkQueryServices));
  EXPECT_EQ(rq::entry_address(43), reinterpret_cast<rq::EntryAddress>(&TvkStopService));
  EXPECT_EQ(rq::entry_address(45), reinterpret_cast<rq::EntryAddress>(&TvkQueryServiceState));
  EXPECT_EQ(rq::entry_address(46), reinterpret_cast<rq::EntryAddress>(&TvkStartService));
  EXPECT_EQ(rq::entry_address(48), reinterpret_cast<rq::EntryAddress>(&TvkStartKernel));
  for (std::uint32_t number : {0u, 41u, 44u, 47u, 49u, 0xFFFFFFFFu}) {
    EXPECT_EQ(rq::entry_address(number), nullptr) << number;
  }
}

TEST_F(RemoteQuery, EntriesByAddressAnswerNotStartedWithNoNode) {
  const auto query = reinterpret_cast<rq::QueryServicesEntry>(rq::entry_address(42));
  std::vector<std::uint8_t> area(7 * rq::service_entry::kSize, 0);
  std::uint32_t count = 7;
  EXPECT_EQ(query(rq::kQueryServiceList, rq::kSelectAllServices, area.data(), &count),
            rq::kNotStarted);
  EXPECT_EQ(count, 0u);

  const auto state_of = reinterpret_cast<rq::QueryServiceStateEntry>(rq::entry_address(45));
  std::uint32_t state = 77;
  std::uint8_t detail[rq::kStateDetailSize];
  EXPECT_EQ(state_of(rq::kServiceKernel, &state, detail), rq::kNotStarted);
  EXPECT_EQ(state, 77u);
}

}  // namespace
