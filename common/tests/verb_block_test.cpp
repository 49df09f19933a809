/*
 * Checks that clearing a verb block stays within the given size and that opcode and return codes
 * are stored high byte first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "common/verb_block.h"
#include "tavrin/opcodes.h"

namespace {

TEST(ClearVcb, ZeroesTheBlockAndStoresTheOpcodeMostSignificantByteFirst) {
  std::array<std::uint8_t, 24> block;
  block.fill(0xAA);
  common::clear_vcb(block.data(), 22, tavrin::op::kConvert);
  EXPECT_EQ(block[0], 0x1A);
  EXPECT_EQ(block[1], 0x00);
  for (std::size_t i = 2; i < 22; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[22], 0xAA);  // nothing past size
  EXPECT_EQ(block[23], 0xAA);

  // Both opcode bytes are non-zero here, so a swapped order would show as 0x34, 0x12.
  common::clear_vcb(block.data(), 19, 0x1234);
  EXPECT_EQ(block[0], 0x12);
  EXPECT_EQ(block[1], 0x34);
}

TEST(ReadCodes, ReadsBothCodesMostSignificantByteFirst) {
  // Offsets 4 and 5 hold the primary code, offsets 6 to 9 the secondary one.
  const std::array<std::uint8_t, 10> block = {0, 0, 0, 0, 0x00, 0x03, 0x08, 0x4B, 0x60, 0x31};
  const common::VerbCodes codes = common::read_codes(block.data());
  EXPECT_EQ(codes.primary_rc, 0x0003);
  EXPECT_EQ(codes.secondary_rc, 0x084B6031u);
}

}  // namespace
