// The engine's items and the link's: every kind and abend kind crosses to the link and back as
// itself, no two engine kinds share a link number, and the flags and sense code come through.

#include <gtest/gtest.h>

#include <set>

#include "links/link_items.h"

namespace tavrin::node {
namespace {

constexpr ItemKind kEveryKind[] = {
    ItemKind::kData,          ItemKind::kSend,          ItemKind::kConfirm,
    ItemKind::kConfirmSend,   ItemKind::kConfirmDealloc, ItemKind::kConfirmed,
    ItemKind::kDeallocNormal, ItemKind::kDeallocAbend,  ItemKind::kProgramError,
    ItemKind::kRequestToSend, ItemKind::kAttachRefused, ItemKind::kResourceFailure,
    ItemKind::kAttachAccepted};
constexpr AbendKind kEveryAbend[] = {AbendKind::kProgram, AbendKind::kService, AbendKind::kTimer};

TEST(LinkItems, EveryKindCrossesAsItselfOnANumberOfItsOwn) {
  std::set<wire::LinkItemKind> used;
  for (const ItemKind kind : kEveryKind) {
    SCOPED_TRACE(static_cast<int>(kind));
    wire::LinkItem on_link = to_link_item(Item::of(kind));
    EXPECT_LE(static_cast<std::uint8_t>(on_link.kind), wire::kLastLinkItemKind);
    EXPECT_TRUE(used.insert(on_link.kind).second);
    Item back;
    ASSERT_TRUE(from_link_item(std::move(on_link), back));
    EXPECT_EQ(back.kind, kind);
  }
  EXPECT_EQ(used.size(), wire::kLastLinkItemKind + 1u);
}

TEST(LinkItems, AbendKindFlagsAndSenseComeThrough) {
  for (const AbendKind abend : kEveryAbend) {
    for (const bool flag : {false, true}) {
      Item item = Item::of(ItemKind::kDeallocAbend);
      item.abend = abend;
      item.purging = flag;
      item.retry = !flag;
      item.sense = 0x084B6031;
      item.data = {1, 2, 3};
      Item back;
      ASSERT_TRUE(from_link_item(to_link_item(Item(item)), back));
      EXPECT_EQ(back.abend, abend);
      EXPECT_EQ(back.purging, flag);
      EXPECT_EQ(back.retry, !flag);
      EXPECT_EQ(back.sense, item.sense);
      EXPECT_EQ(back.data, item.data);
    }
  }
}

}  // namespace
}  // namespace tavrin::node
