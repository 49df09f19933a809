// DISPLAY and the second display verb on a block: the layouts each level takes, the codes of
// the ones it refuses, and the section pointers into the caller's buffer.

#include "server/display_verbs.h"

#include <gtest/gtest.h>

#include "tavrin/blocks/display.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/section_header.h"
#include "tavrin/return_codes.h"
#include "zolvane/far_ptr.h"

namespace tavrin::node {
namespace {

namespace dp = tavrin::display;
namespace sd = tavrin::second_display;

// The caller's buffer starts at a nonzero offset, so a section pointer that left that offset out
// would differ from the expected one.
constexpr std::uint16_t kSelector = 0x1234;
constexpr std::uint16_t kBufferOffset = 0x0010;

// Makes a block of the full new size whichever layout initial and count describe, zeroed so that a
// test marks just the sections it wants. buffer_length and the far pointer describe the caller's
// buffer, which need not exist: the sections come back in the answer's data.
std::vector<std::uint8_t> block(std::uint32_t initial, std::uint32_t count,
                                std::uint32_t buffer_length = 65530) {
  std::vector<std::uint8_t> b(dp::kNewSize, 0);
  put_host32(b.data() + dp::kInitialSectionLength, initial);
  put_host32(b.data() + dp::kBufferLength, buffer_length);
  zolvane::put_far_ptr(b.data() + dp::kBufferPointer, zolvane::FarPtr{kBufferOffset, kSelector});
  put_host32(b.data() + dp::kSectionCount, count);
  return b;
}

// Two links, so that a complete link section counts 2 entries and a buffer with room for one entry
// has something to leave out.
display::DisplayState state(display::DisplayLevel level) {
  display::DisplayState s;
  s.level = level;
  s.network_id = "NET1";
  s.node_name = "NODEA";
  s.links = {{"LINKAE", "NET1.ENLU", true}, {"LINKAC", "NET1.NODEC", false}};
  return s;
}

TEST(DisplayVerbs, LayoutsAndCodesOfEachLevel) {
  using display::DisplayLevel;
  struct Case {
    const char* what;
    DisplayLevel level;
    bool second;
    std::uint32_t initial, count;
    std::uint16_t primary;
    std::uint32_t secondary;
  };
  // A count above the most the level or verb takes gives kTooManySections: 18 at the old level, 19
  // at the new one, 7 for the second verb. A count within the level's range but paired with the
  // wrong initial length, as in 44/18, gives kBadField.
  const Case cases[] = {
      {"new 52/18", DisplayLevel::kNew, false, 52, 18, rc::kOk, 0},
      {"new 44/9", DisplayLevel::kNew, false, 44, 9, rc::kOk, 0},
      {"new second 40/6", DisplayLevel::kNew, true, 40, 6, rc::kOk, 0},
      {"old 44/9", DisplayLevel::kOld, false, 44, 9, rc::kOk, 0},
      {"old 52/18", DisplayLevel::kOld, false, 52, 18, rc::kParameterCheck, rc::kTooManySections},
      {"old second", DisplayLevel::kOld, true, 40, 6, rc::kNotSupported, 0},
      {"new count 19", DisplayLevel::kNew, false, 52, 19, rc::kParameterCheck,
       rc::kTooManySections},
      {"new second count 7", DisplayLevel::kNew, true, 40, 7, rc::kParameterCheck,
       rc::kTooManySections},
      {"new 44/18", DisplayLevel::kNew, false, 44, 18, rc::kParameterCheck, rc::kBadField},
  };
  for (const Case& c : cases) {
    auto b = block(c.initial, c.count);
    // Section 0 is asked for in each case, so a null pointer afterwards means that the verb was
    // refused and not that nothing was requested.
    b[dp::section_request(0)] = dp::kRequested;
    const DisplayAnswer a = perform_display(b, 65530, c.second, state(c.level));
    EXPECT_EQ(a.primary, c.primary) << c.what;
    EXPECT_EQ(a.secondary, c.secondary) << c.what;
    // The pointers follow the initial section, so their place moves with its length. block() left
    // them zero, and a refused verb must leave this one null and return no data.
    const zolvane::FarPtr first = zolvane::get_far_ptr(b.data() + dp::section_pointer(c.initial, 0));
    EXPECT_EQ(!first.is_null(), c.primary == rc::kOk) << c.what;
    EXPECT_EQ(a.data.empty(), c.primary != rc::kOk) << c.what;
  }
}

TEST(DisplayVerbs, PointersNameTheSectionsInTheCallersBuffer) {
  auto b = block(dp::kOldInitialSectionLength, dp::kOldSectionCount);
  b[dp::section_request(0)] = dp::kRequested;
  b[dp::section_request(5)] = dp::kRequested;
  put_host32(b.data() + dp::section_pointer(44, 3), 0xDEADBEEF);  // not asked: made null
  const DisplayAnswer a = perform_display(b, 65530, false, state(display::DisplayLevel::kNew));
  ASSERT_EQ(a.primary, rc::kOk);
  const auto node = zolvane::get_far_ptr(b.data() + dp::section_pointer(44, 0));
  const auto links = zolvane::get_far_ptr(b.data() + dp::section_pointer(44, 5));
  EXPECT_EQ(node.selector, kSelector);
  EXPECT_EQ(node.offset, kBufferOffset);
  EXPECT_EQ(links.selector, kSelector);
  // The answer's data begins where the caller's buffer does, so a pointer less the buffer's offset
  // is an index into it: an offset of 0x0050 would be index 0x40.
  const std::size_t at = links.offset - kBufferOffset;
  ASSERT_LT(at + dp::section_header::kSize, a.data.size());
  EXPECT_EQ(get_host16(a.data.data() + at + dp::section_header::kEntryCount), 2);
  EXPECT_TRUE(zolvane::get_far_ptr(b.data() + dp::section_pointer(44, 3)).is_null());
}

// The second verb's first pointer lies directly after its own initial section. With this state the
// section has no entries, so the data is a section header alone.
TEST(DisplayVerbs, SecondVerbPointsAtSection18) {
  auto b = block(sd::kInitialSectionLengthValue, sd::kSectionCountValue);
  b[sd::kSectionRequests] = dp::kRequested;
  const DisplayAnswer a = perform_display(b, 65530, true, state(display::DisplayLevel::kNew));
  ASSERT_EQ(a.primary, rc::kOk);
  EXPECT_FALSE(zolvane::get_far_ptr(b.data() + sd::kInitialSectionLengthValue).is_null());
  EXPECT_EQ(a.data.size(), dp::section_header::kSize);
}

TEST(DisplayVerbs, ABufferTooSmallGetsWhatFitsAndTheStateCheck) {
  const std::uint32_t room = dp::section_header::kSize + 90;  // one link entry
  for (std::uint32_t out_capacity : {room, 65530u}) {
    // The room can be limited by the capacity the request brings or by the length the block
    // states. Each pass makes one of them small and leaves the other at 65530, and the outcome
    // must be the same.
    auto b = block(52, 18, out_capacity == room ? 65530 : room);
    b[dp::section_request(5)] = dp::kRequested;
    const DisplayAnswer a = perform_display(b, out_capacity, false,
                                            state(display::DisplayLevel::kNew));
    EXPECT_EQ(a.primary, rc::kStateCheck);
    EXPECT_EQ(a.secondary, rc::kDisplayBufferFull);
    EXPECT_LE(a.data.size(), room);
    // The count tells the entries that fitted, 1 of the 2 links, and the section's pointer is
    // still set so that the program can read them.
    EXPECT_EQ(get_host16(a.data.data() + dp::section_header::kEntryCount), 1);
    EXPECT_FALSE(zolvane::get_far_ptr(b.data() + dp::section_pointer(52, 5)).is_null());
  }
}

TEST(DisplayVerbs, ABlockShorterThanItsPointersIsRefused) {
  auto b = block(52, 18);
  // One byte less than the layout 52/18 needs, so the last pointer would run past the end of the
  // block.
  b.resize(dp::kNewSize - 1);
  const DisplayAnswer a = perform_display(b, 65530, false, state(display::DisplayLevel::kNew));
  EXPECT_EQ(a.primary, rc::kParameterCheck);
  EXPECT_EQ(a.secondary, rc::kBadBlockLength);
}

}  // namespace
}  // namespace tavrin::node
