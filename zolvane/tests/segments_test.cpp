// Segments and far pointers: allocation, bounds-checked resolution, freed selectors.
#include <array>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "zolvane/far_ptr.h"
#include "zolvane/return_codes.h"
#include "zolvane/segments.h"

namespace zolvane {
namespace {

// Checks the two ways to get a selector and the rules for turning a far pointer back into an
// address. DosAllocSeg makes a zero-filled segment that DosFreeSeg ends; far_ptr_to gives an
// existing buffer a selector that release_far_ptr ends, and neither ending works on the other
// kind. Resolution takes a pointer and a byte count and returns null unless the whole range lies
// inside a live segment. The live count is shared by the process, so it is compared with a
// starting value.
TEST(Segments, AllocatesZeroFilledSegments) {
  std::uint16_t selector = 0;
  ASSERT_EQ(DosAllocSeg(65530, &selector, kSegGiveable), kNoError);
  EXPECT_NE(selector, 0);
  ASSERT_EQ(segment_size(selector), 65530u);
  const std::uint8_t* bytes = segment_address(selector);
  ASSERT_NE(bytes, nullptr);
  // ASSERT stops at the first wrong byte instead of reporting thousands.
  for (std::size_t i = 0; i < 65530; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(DosFreeSeg(selector), kNoError);
}

TEST(Segments, SizeAndFlagsAreChecked) {
  std::uint16_t selector = 0;
  EXPECT_EQ(DosAllocSeg(0, &selector, 0), kInvalidParameter);
  EXPECT_EQ(DosAllocSeg(65537, &selector, 0), kInvalidParameter);
  EXPECT_EQ(DosAllocSeg(10, nullptr, 0), kInvalidParameter);
  EXPECT_EQ(DosAllocSeg(10, &selector, 4), kInvalidParameter);
  // 65536 is the largest size, the full reach of a 16-bit offset. The last byte is at 65535, and
  // 65535 + 1 just meets the end.
  ASSERT_EQ(DosAllocSeg(65536, &selector, kSegGiveable | kSegGettable), kNoError);
  EXPECT_EQ(segment_size(selector), 65536u);
  EXPECT_NE(resolve_far_ptr(make_far_ptr(selector, 65535), 1), nullptr);
  EXPECT_EQ(DosFreeSeg(selector), kNoError);
}

TEST(Segments, FarPointersResolveOnlyInsideTheirSegment) {
  std::uint16_t selector = 0;
  ASSERT_EQ(DosAllocSeg(1024, &selector, kSegGiveable), kNoError);
  std::uint8_t* base = segment_address(selector);
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector), 1024), base);
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector, 1000), 24), base + 1000);
  // Offset 1024 is one past the last byte; it resolves for zero bytes, while 1025 does not.
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector, 1024), 0), base + 1024);
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector), 1025), nullptr);
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector, 1000), 25), nullptr);
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector, 1025), 0), nullptr);
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector, 65535), 1), nullptr);
  // 1 + SIZE_MAX wraps to 0, so a check that adds offset and count would let this through. The
  // count has to be compared with the room left, here 1023.
  EXPECT_EQ(resolve_far_ptr(make_far_ptr(selector, 1), SIZE_MAX), nullptr);
  EXPECT_EQ(far_ptr_room(make_far_ptr(selector, 1000)), 24u);
  // The room past the end is 0; 1024 - 2000 must not wrap to a huge number.
  EXPECT_EQ(far_ptr_room(make_far_ptr(selector, 2000)), 0u);
  EXPECT_EQ(resolve_far_ptr(FarPtr{}, 0), nullptr);
  EXPECT_EQ(DosFreeSeg(selector), kNoError);
}

TEST(Segments, FreedSelectorsNoLongerResolve) {
  std::uint16_t selector = 0;
  ASSERT_EQ(DosAllocSeg(100, &selector, 0), kNoError);
  const FarPtr pointer = make_far_ptr(selector, 10);
  ASSERT_NE(resolve_far_ptr(pointer, 10), nullptr);
  ASSERT_EQ(DosFreeSeg(selector), kNoError);
  // Even zero bytes do not resolve once the segment is gone.
  EXPECT_EQ(resolve_far_ptr(pointer, 0), nullptr);
  EXPECT_EQ(far_ptr_room(pointer), 0u);
  EXPECT_EQ(segment_address(selector), nullptr);
  EXPECT_EQ(DosFreeSeg(selector), kAccessDenied);
  EXPECT_EQ(DosFreeSeg(0), kAccessDenied);
}

TEST(Segments, FreedSelectorsAreNotHandedOutAgainSoon) {
  std::uint16_t first = 0;
  ASSERT_EQ(DosAllocSeg(16, &first, 0), kNoError);
  ASSERT_EQ(DosFreeSeg(first), kNoError);
  std::set<std::uint16_t> seen;
  // Each round frees its segment before the next, so an allocator that took the lowest free
  // selector would hand out first again at once. All 1000 selectors must differ from it and from
  // each other.
  for (int i = 0; i < 1000; ++i) {
    std::uint16_t selector = 0;
    ASSERT_EQ(DosAllocSeg(16, &selector, 0), kNoError);
    EXPECT_NE(selector, first);
    EXPECT_TRUE(seen.insert(selector).second);
    ASSERT_EQ(DosFreeSeg(selector), kNoError);
  }
}

TEST(Segments, LiveCountFollowsAllocAndFree) {
  const std::size_t before = live_segment_count();
  std::uint16_t a = 0, b = 0;
  ASSERT_EQ(DosAllocSeg(8, &a, 0), kNoError);
  ASSERT_EQ(DosAllocSeg(8, &b, 0), kNoError);
  EXPECT_EQ(live_segment_count(), before + 2);
  DosFreeSeg(a);
  DosFreeSeg(b);
  EXPECT_EQ(live_segment_count(), before);
}

TEST(FarPointers, FieldLayoutIsOffsetThenSelectorInHostOrder) {
  std::uint8_t field[4] = {};
  put_far_ptr(field, FarPtr{0x1234, 0xABCD});
  // memcpy reads the two halves without assuming that the field is aligned.
  std::uint16_t offset = 0, selector = 0;
  std::memcpy(&offset, field, 2);
  std::memcpy(&selector, field + 2, 2);
  EXPECT_EQ(offset, 0x1234);
  EXPECT_EQ(selector, 0xABCD);
  EXPECT_EQ(get_far_ptr(field), (FarPtr{0x1234, 0xABCD}));
}

TEST(FarPointers, AnyProgramBufferCanGetOne) {
  std::array<std::uint8_t, 30> block{};
  const FarPtr pointer = far_ptr_to(block.data(), block.size());
  ASSERT_FALSE(pointer.is_null());
  EXPECT_EQ(pointer.offset, 0);
  EXPECT_EQ(resolve_far_ptr(pointer, 30), block.data());
  EXPECT_EQ(resolve_far_ptr(pointer, 31), nullptr);
  // 30 bytes less the offset of 4 leaves 26.
  EXPECT_EQ(far_ptr_room(FarPtr{4, pointer.selector}), 26u);
  EXPECT_EQ(far_ptr_to(block.data(), block.size()), pointer);  // same buffer, same selector
  EXPECT_EQ(DosFreeSeg(pointer.selector), kAccessDenied);     // not a DosAllocSeg segment
  release_far_ptr(pointer);
  EXPECT_EQ(resolve_far_ptr(pointer, 1), nullptr);
  EXPECT_TRUE(far_ptr_to(block.data(), 0).is_null());
  EXPECT_TRUE(far_ptr_to(block.data(), 65537).is_null());
  EXPECT_TRUE(far_ptr_to(nullptr, 4).is_null());
}

TEST(FarPointers, ReleaseDoesNotFreeAllocatedSegments) {
  std::uint16_t selector = 0;
  ASSERT_EQ(DosAllocSeg(64, &selector, 0), kNoError);
  // Releasing a DosAllocSeg segment this way has no effect; it still resolves and still has to be
  // freed with DosFreeSeg.
  release_far_ptr(make_far_ptr(selector));
  EXPECT_NE(resolve_far_ptr(make_far_ptr(selector), 64), nullptr);
  EXPECT_EQ(DosFreeSeg(selector), kNoError);
}

}  // namespace
}  // namespace zolvane
