// The space of records a program keeps in its area goes back to the node in the order the node
// wrote them: a record kept holds back the space of the records after it, even those dropped.

#include "area_holds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace tavrin::client {
namespace {

namespace area = wire::shared_area;

TEST(AreaHolds, SpaceGoesBackUpToTheOldestRecordKept) {
  int fd = -1;
  AreaHolds holds;
  holds.area = wire::SharedArea::create(fd);
  ASSERT_NE(holds.area, nullptr);
  ::close(fd);
  holds.from_node = holds.area->program_reader();
  wire::RingWriter node = holds.area->node_writer();

  // Four records fill the ring; each is kept as it comes.
  const std::vector<std::uint8_t> record(area::kToProgramSize / 4, 0x5a);
  std::vector<std::uint64_t> kept;
  for (int i = 0; i < 4; ++i) {
    const auto position = node.put(record);
    ASSERT_TRUE(position.has_value());
    kept.push_back(holds.hold(*position + record.size()));
  }
  EXPECT_FALSE(node.put(record).has_value());

  // Records after the oldest are dropped: their space stays the node's to wait for.
  holds.drop(kept[2]);
  holds.drop(kept[1]);
  holds.drop(kept[1]);   // twice: no effect
  holds.drop(kept[3] + 7);  // never kept: no effect
  EXPECT_FALSE(node.put(record).has_value());

  // The oldest is dropped: the space of the first three goes back, not the fourth's.
  holds.drop(kept[0]);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(node.put(record).has_value()) << i;
  EXPECT_FALSE(node.put(record).has_value());
}

}  // namespace
}  // namespace tavrin::client
