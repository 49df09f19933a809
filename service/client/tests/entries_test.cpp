// The verb entries' own checks, with no node running: a block too short for its opcode, an opcode
// the entry does not take, a data far pointer that does not resolve, a far pointer to the block
// that does not resolve, and the codes of a service that is not started. CONVERT needs no node.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "no_node.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/log_message.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"

namespace {

using namespace tavrin;
using Entry = void (*)(zolvane::FarPtr);
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFill = 0xA5;
constexpr std::uint32_t kStaleSecondary = 0xDEADBEEF;

// Starts a block: every byte kFill, then the opcode and a secondary_rc the entry must replace.
void start_block(std::uint8_t* block, std::size_t size, std::uint16_t opcode) {
  std::memset(block, kFill, size);
  put_be16(block + vcb::kOpcode, opcode);
  put_be32(block + vcb::kSecondaryRc, kStaleSecondary);
}

std::uint16_t primary(const std::uint8_t* block) { return get_be16(block + vcb::kPrimaryRc); }
std::uint32_t secondary(const std::uint8_t* block) { return get_be32(block + vcb::kSecondaryRc); }

// Whether the block is as start_block left it past its return codes.
bool body_untouched(const std::uint8_t* block, std::size_t size) {
  for (std::size_t i = vcb::kHeaderSize; i < size; ++i) {
    if (block[i] != kFill) return false;
  }
  return true;
}

class Entries : public NoNode {};

TEST_F(Entries, BlockShorterThanItsOpcodeNeedsAnswersParameterCheckBadLength) {
  struct Case {
    const char* what;
    Entry entry;
    std::uint16_t opcode;
    std::size_t min_size;
    std::optional<std::uint16_t> at_min_size;  // the answer when the block is just long enough
  };
  const Case cases[] = {
      {"TP_STARTED", APPC, op::kTpStarted, tp_started::kSize, rc::kNotLoaded},
      {"TP_ENDED without its type byte", APPC, op::kTpEnded, tp_ended::kSize - 1, rc::kNotLoaded},
      {"ALLOCATE", APPC, op::kAllocate,
       allocate::kFqPartnerLuName + allocate::kFqPartnerLuNameWidth, rc::kNotLoaded},
      {"SEND_DATA", APPC, op::kSendData, send_data::kSendType + 1, rc::kNotLoaded},
      {"RECEIVE_AND_WAIT", APPC, op::kReceiveAndWait, receive_and_wait::kDataPointer + 4,
       rc::kNotLoaded},
      {"message log", ACSSVC, op::kLogMessage, log_message::kSize, rc::kNotStarted},
      {"CONVERT", ACSSVC, op::kConvert, convert::kSize, std::nullopt},
      {"CONNECT_PHYSICAL_LINK", ACSMGT, op::kConnectPhysicalLink, connect_physical_link::kSize,
       rc::kNotStarted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Segment segment(static_cast<std::uint32_t>(c.min_size - 1));
      start_block(segment.at(), segment.size(), c.opcode);
      c.entry(segment.ptr());
      EXPECT_EQ(primary(segment.at()), rc::kParameterCheck);
      EXPECT_EQ(secondary(segment.at()), rc::kBadBlockLength);
      EXPECT_TRUE(body_untouched(segment.at(), segment.size()));
    }
    if (c.at_min_size) {
      // Zero lengths, so no data pointer needs to resolve; the verb goes on to the node.
      Segment segment(static_cast<std::uint32_t>(c.min_size));
      std::memset(segment.at(), 0, segment.size());
      put_be16(segment.at() + vcb::kOpcode, c.opcode);
      c.entry(segment.ptr());
      EXPECT_EQ(primary(segment.at()), *c.at_min_size);
    }
  }
}

TEST_F(Entries, BlockLengthIsWhatLiesBetweenThePointerAndTheSegmentEnd) {
  // A SEND_DATA block 30 bytes before the end of a larger segment is one byte short.
  Segment segment(100);
  std::uint8_t* block = segment.at(70);
  start_block(block, 30, op::kSendData);
  APPC(segment.ptr(70));
  EXPECT_EQ(primary(block), rc::kParameterCheck);
  EXPECT_EQ(secondary(block), rc::kBadBlockLength);
}

TEST_F(Entries, OpcodeTheEntryDoesNotTakeAnswersNotSupported) {
  struct Case {
    const char* what;
    Entry entry;
    std::uint16_t opcode;
  };
  const Case cases[] = {
      {"unknown opcode on APPC", APPC, 0x9900},
      {"unknown opcode on ACSSVC", ACSSVC, 0x9900},
      {"unknown opcode on ACSMGT", ACSMGT, 0x9900},
      {"opcode 0 on APPC", APPC, 0x0000},
      {"opcode bytes swapped (0x000F for SEND_DATA)", APPC, 0x000F},
      {"CONVERT on APPC", APPC, op::kConvert},
      {"CONVERT on ACSMGT", ACSMGT, op::kConvert},
      {"message log on APPC", APPC, op::kLogMessage},
      {"SEND_DATA on ACSSVC", ACSSVC, op::kSendData},
      {"TP_STARTED on ACSMGT", ACSMGT, op::kTpStarted},
      {"DISPLAY on ACSSVC", ACSSVC, op::kDisplay},
      {"CONNECT_PHYSICAL_LINK on APPC", APPC, op::kConnectPhysicalLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Segment segment(256);
    start_block(segment.at(), segment.size(), c.opcode);
    c.entry(segment.ptr());
    EXPECT_EQ(primary(segment.at()), rc::kNotSupported);
    EXPECT_EQ(secondary(segment.at()), 0u);
    EXPECT_TRUE(body_untouched(segment.at(), segment.size()));
  }
}

// Where a verb keeps the far pointer and the length of the data it names.
struct DataVerb {
  const char* name;
  Entry entry;
  std::uint16_t opcode;
  std::size_t block_size;
  std::size_t pointer;
  std::size_t length;
  bool little_endian_length;
  std::uint16_t not_started;
};

const DataVerb kSendData{"SEND_DATA", APPC, op::kSendData, send_data::kSize,
                         send_data::kDataPointer, send_data::kDataLength, false, rc::kNotLoaded};
const DataVerb kReceive{"RECEIVE_AND_WAIT", APPC, op::kReceiveAndWait, receive_and_wait::kSize,
                        receive_and_wait::kDataPointer, receive_and_wait::kMaxLength, false,
                        rc::kNotLoaded};
const DataVerb kLog{"message log", ACSSVC, op::kLogMessage, log_message::kSize,
                    log_message::kInsertPointer, log_message::kInsertLength, true,
                    rc::kNotStarted};

// Issues a verb whose data field names length bytes at pointer; returns the block's primary and
// secondary codes.
std::pair<std::uint16_t, std::uint32_t> issue(const DataVerb& verb, zolvane::FarPtr pointer,
                                              std::uint16_t length) {
  Segment segment(static_cast<std::uint32_t>(verb.block_size));
  std::uint8_t* block = segment.at();
  std::memset(block, 0, verb.block_size);
  put_be16(block + vcb::kOpcode, verb.opcode);
  put_be32(block + vcb::kSecondaryRc, kStaleSecondary);
  if (verb.little_endian_length) {
    put_le16(block + verb.length, length);
  } else {
    put_host16(block + verb.length, length);
  }
  zolvane::put_far_ptr(block + verb.pointer, pointer);
  verb.entry(segment.ptr());
  return {primary(block), secondary(block)};
}

TEST_F(Entries, DataFarPointerThatDoesNotResolveAnswersParameterCheckBadPointer) {
  const std::pair<std::uint16_t, std::uint32_t> bad_pointer{rc::kParameterCheck, rc::kBadPointer};
  for (const DataVerb& verb : {kSendData, kReceive, kLog}) {
    SCOPED_TRACE(verb.name);
    const std::pair<std::uint16_t, std::uint32_t> passed_on{verb.not_started, 0};
    Segment data(100);
    std::memset(data.at(), 'd', data.size());
    const Bytes before = data.contents();

    Segment freed(100);
    const zolvane::FarPtr stale = freed.ptr();
    freed.release();
    EXPECT_EQ(issue(verb, stale, 10), bad_pointer) << "freed selector";
    EXPECT_EQ(issue(verb, zolvane::FarPtr{}, 10), bad_pointer) << "null pointer";
    EXPECT_EQ(issue(verb, data.ptr(50), 51), bad_pointer) << "one byte past the segment";
    EXPECT_EQ(issue(verb, data.ptr(101), 1), bad_pointer) << "offset past the segment";
    EXPECT_EQ(issue(verb, data.ptr(0), 0xFFFF), bad_pointer) << "length 65535";

    EXPECT_EQ(issue(verb, data.ptr(50), 50), passed_on) << "up to the last byte";
    EXPECT_EQ(issue(verb, stale, 0), passed_on) << "no data needs no pointer";
    EXPECT_EQ(data.contents(), before);
  }
}

TEST_F(Entries, MessageLogInsertLengthIsLeastSignificantByteFirst) {
  // 0x0010 stored as 10 00: sixteen bytes, which a 16-byte segment holds; read the other way it
  // would be 4096 bytes and not resolve.
  Segment inserts(16);
  EXPECT_EQ(issue(kLog, inserts.ptr(), 0x0010),
            (std::pair<std::uint16_t, std::uint32_t>{rc::kNotStarted, 0}));
  EXPECT_EQ(issue(kLog, inserts.ptr(), 0x0011),
            (std::pair<std::uint16_t, std::uint32_t>{rc::kParameterCheck, rc::kBadPointer}));
}

TEST_F(Entries, BlockPointerThatDoesNotResolveChangesNothing) {
  Segment live(64);
  start_block(live.at(), live.size(), op::kSendData);
  const Bytes before = live.contents();

  Segment freed(64);
  start_block(freed.at(), freed.size(), op::kSendData);
  const zolvane::FarPtr stale = freed.ptr();
  freed.release();

  Segment tiny(vcb::kHeaderSize - 1);  // too small to hold the return codes
  std::memset(tiny.at(), kFill, tiny.size());
  put_be16(tiny.at() + vcb::kOpcode, op::kSendData);
  const Bytes tiny_before = tiny.contents();

  for (Entry entry : {APPC, ACSSVC, ACSMGT}) {
    entry(stale);
    entry(zolvane::FarPtr{});
    entry(live.ptr(64));  // at the very end: no room
    entry(live.ptr(65));
    entry(live.ptr(0xFFFF));
    entry(live.ptr(55));  // 9 bytes of room
    entry(tiny.ptr());
  }
  EXPECT_EQ(live.contents(), before);
  EXPECT_EQ(tiny.contents(), tiny_before);
}

TEST_F(Entries, WithNoNodeVerbsAnswerServiceNotStartedAndKeepTheirFields) {
  struct Case {
    const char* what;
    Entry entry;
    std::uint16_t opcode;
    std::size_t size;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"TP_STARTED on APPC", APPC, op::kTpStarted, tp_started::kSize, rc::kNotLoaded},
      {"DISPLAY on APPC", APPC, op::kDisplay, display::kNewSize, rc::kNotLoaded},
      {"DISPLAY on ACSMGT", ACSMGT, op::kDisplay, display::kNewSize, rc::kNotStarted},
      {"CONNECT_PHYSICAL_LINK on ACSMGT", ACSMGT, op::kConnectPhysicalLink,
       connect_physical_link::kSize, rc::kNotStarted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Segment segment(static_cast<std::uint32_t>(c.size));
    start_block(segment.at(), segment.size(), c.opcode);
    if (c.opcode == op::kDisplay) {
      // The buffer pointer and length are the node's to check; leave them out of the way.
      std::memset(segment.at() + display::kBufferLength, 0, 8);
    }
    const Bytes before = segment.contents();
    for (int attempt = 0; attempt < 2; ++attempt) {  // the next verb tries again, same answer
      c.entry(segment.ptr());
      EXPECT_EQ(primary(segment.at()), c.expected);
      EXPECT_EQ(secondary(segment.at()), 0u);
      EXPECT_TRUE(std::equal(before.begin() + vcb::kHeaderSize, before.end(),
                             segment.at() + vcb::kHeaderSize));
    }
  }
  // The message log, with inserts that resolve.
  Segment inserts(8);
  EXPECT_EQ(issue(kLog, inserts.ptr(), 8),
            (std::pair<std::uint16_t, std::uint32_t>{rc::kNotStarted, 0}));
  Segment data(8);
  EXPECT_EQ(issue(kSendData, data.ptr(), 8),
            (std::pair<std::uint16_t, std::uint32_t>{rc::kNotLoaded, 0}));
}

TEST_F(Entries, ConvertWorksWithNoNode) {
  Segment segment(64);
  std::uint8_t* block = segment.at();
  std::uint8_t* text = segment.at(32);
  std::memcpy(text, "Hello 1", 7);
  put_be16(block + vcb::kOpcode, op::kConvert);
  block[convert::kDirection] = convert::kAsciiToEbcdic;
  block[convert::kCharacterSet] = convert::kSetFull;
  put_host16(block + convert::kLength, 7);
  zolvane::put_far_ptr(block + convert::kSource, segment.ptr(32));
  zolvane::put_far_ptr(block + convert::kTarget, segment.ptr(32));
  ACSSVC(segment.ptr());
  EXPECT_EQ(primary(block), rc::kOk);
  EXPECT_EQ(secondary(block), 0u);
  EXPECT_EQ(Bytes(text, text + 7), (Bytes{0xC8, 0x85, 0x93, 0x93, 0x96, 0x40, 0xF1}));

  block[convert::kDirection] = convert::kEbcdicToAscii;
  ACSSVC(segment.ptr());
  EXPECT_EQ(primary(block), rc::kOk);
  EXPECT_EQ(std::string(text, text + 7), "Hello 1");

  // The network-name set refuses the lower-case letters, and the text stays as it was.
  block[convert::kDirection] = convert::kAsciiToEbcdic;
  block[convert::kCharacterSet] = convert::kSetNetworkName;
  ACSSVC(segment.ptr());
  EXPECT_EQ(primary(block), rc::kParameterCheck);
  EXPECT_EQ(secondary(block), rc::kConvertBadCharacter);
  EXPECT_EQ(std::string(text, text + 7), "Hello 1");
}

}  // namespace
