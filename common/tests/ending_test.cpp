/*
 * Checks that the exit status is the code's low byte, but 255 where a nonzero code has a low byte
 * of zero.
 */
#include <gtest/gtest.h>

#include "common/ending.h"

namespace {

TEST(ExitStatus, IsTheLowByteButNeverSuccessForAFailure) {
  struct Case {
    long code;
    int status;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {110, 110}, {255, 255}, {316, 60}, {0x0100, 255}, {0xF012, 0x12},
      {0xF000, 255}, {-1, 255}, {-256, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::exit_status(c.code), c.status) << c.code;
  }
}

}  // namespace
