/*
 * Runs allocate_shared_buffer to both of its outcomes: 1024 bytes give a zeroed segment reached
 * equally by address and far pointer, and 70000 bytes give the printed message and the code of a
 * direct DosAllocSeg call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/shared_buffer.h"
#include "stdout_capture.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace {

TEST(AllocateSharedBuffer, GivesAZeroedGiveableSegmentOfTheSize) {
  common::SharedBuffer buffer;
  ASSERT_EQ(common::allocate_shared_buffer(1024, buffer), std::nullopt);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 1024u);
  EXPECT_EQ(buffer.pointer.offset, 0);
  EXPECT_EQ(zolvane::resolve_far_ptr(buffer.pointer, 1024), buffer.data);
  // One byte more than the size must not resolve, so the segment's limit is exactly 1024.
  EXPECT_EQ(zolvane::resolve_far_ptr(buffer.pointer, 1025), nullptr);
  EXPECT_EQ(buffer.data[0], 0);
  EXPECT_EQ(buffer.data[1023], 0);
  // The caller has to free the segment; an answer of 0 also shows that the selector was live.
  EXPECT_EQ(DosFreeSeg(buffer.pointer.selector), 0);
}

TEST(AllocateSharedBuffer, FailureIsShownAndAnswersTheZolvaneCode) {
  // The code DosAllocSeg gives for a size it cannot serve is the expected ending.
  std::uint16_t selector = 0;
  const std::uint16_t code = DosAllocSeg(70000, &selector, zolvane::kSegGiveable);
  ASSERT_NE(code, 0);

  common::SharedBuffer buffer;
  common::Ending ending;
  const std::string out =
      common_test::capture_stdout([&] { ending = common::allocate_shared_buffer(70000, buffer); });
  EXPECT_EQ(ending, code);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(out, "Error allocating shared buffer.  Zolvane return code = " +
                     std::to_string(code) + "\n");
}

}  // namespace
