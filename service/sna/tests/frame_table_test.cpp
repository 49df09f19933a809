// Every reference frame, both ways: the library's encoders produce exactly its bytes, and its
// decoders read those bytes back to exactly the fields the frame was built from. A change of
// layout fails here, so it has to be made on purpose.
//
// In frames 10 and 11 the BIND's session instance subfield gives its length as X'0A', what
// follows its length byte like every other subfield, where the first reference list had X'0B',
// which swallows the next subfield's length byte.
#include <gtest/gtest.h>

#include "reference_frames.h"
#include "sna/bind.h"
#include "sna/nlp.h"
#include "sna/route_setup.h"
#include "sna/rtp_segments.h"

namespace tavrin::sna::testing {
namespace {

TEST(FrameTable, EncodersGiveTheReferenceBytes) {
  for (const auto& frame : reference_frames()) {
    SCOPED_TRACE(std::to_string(frame.number) + " " + frame.name);
    EXPECT_EQ(to_hex(encode_frame(frame.model)), to_hex(from_hex(frame.hex)));
  }
}

TEST(FrameTable, DecodersReadTheReferenceFields) {
  for (const auto& frame : reference_frames()) {
    SCOPED_TRACE(std::to_string(frame.number) + " " + frame.name);
    std::string why;
    const Bytes bytes = from_hex(frame.hex);
    const auto decoded = decode_frame(bytes, frame.model, why);
    ASSERT_TRUE(decoded.has_value()) << why;
    EXPECT_TRUE(*decoded == frame.model);
  }
}

// The typed RTP segments of the reference frames parse and build back to the same segment.
TEST(FrameTable, RtpSegmentsParseAndBuildBack) {
  int parsed = 0;
  auto check = [&parsed](const Segment& segment, const auto& decoded) {
    ASSERT_TRUE(decoded.ok()) << describe(decoded.error());
    EXPECT_EQ(to_segment(decoded.value()), segment);
    ++parsed;
  };
  for (const auto& frame : reference_frames()) {
    const auto* nlp = std::get_if<NlpModel>(&frame.model.information);
    if (nlp == nullptr) continue;
    SCOPED_TRACE(std::to_string(frame.number) + " " + frame.name);
    for (const auto& segment : nlp->thdr.segments) {
      switch (segment.type) {
        case rtp::kSetupSegment: check(segment, parse_setup(segment)); break;
        case rtp::kStatusSegment: check(segment, parse_status(segment)); break;
        case rtp::kConnectionIdSegment: check(segment, parse_connection_id(segment)); break;
        case rtp::kConnectionFaultSegment: check(segment, parse_connection_fault(segment)); break;
        case rtp::kSwitchingSegment: check(segment, parse_switching(segment)); break;
        case rtp::kArbSegment: check(segment, parse_arb(segment)); break;
        default: ADD_FAILURE() << "segment type " << int{segment.type};
      }
    }
  }
  EXPECT_EQ(parsed, 14);
}

TEST(FrameTable, ReadersOfNamedFields) {
  const auto frames = reference_frames();
  const auto& xid = std::get<Xid3>(frames[0].model.information);
  EXPECT_EQ(xid.state(), XidState::kPrenegotiation);
  EXPECT_EQ(xid.max_btu(), 1461);
  const auto name = parse_network_name(*xid.find(xid3::kCvNetworkName));
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->name, "NETA.NODEA");
  EXPECT_EQ(name->type, xid3::kNameTypeCp);

  const auto& setup = std::get<NlpModel>(frames[9].model.information);
  const auto& bind = std::get<Bind>(std::get<PiuModel>(setup.data).ru);
  EXPECT_EQ(bind.mode_name(), "#INTER");
  EXPECT_EQ(bind.qualified_plu_name(), "NETA.LUA");
  EXPECT_EQ(bind.qualified_slu_name(), "NETB.LUB");
  EXPECT_EQ(decode_ru_size(bind.secondary_max_ru), 1024u);
  const auto status = parse_status(
      *find_segment(std::get<NlpModel>(frames[25].model.information).thdr, rtp::kStatusSegment));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->gap);
  ASSERT_EQ(status->blocks.size(), 1u);
  EXPECT_EQ(status->blocks[0], (ReceivedBlock{2000, 2999}));
}

TEST(FrameTable, FixedUnitsMatchTheirFrames) {
  // XID_DONE: frames 5 and 6 after their LLC header.
  EXPECT_EQ(to_hex(encode_xid_done(nhdr::kXidDoneRequest)), "a610ff0003");
  EXPECT_EQ(to_hex(encode_xid_done(nhdr::kXidDoneResponse)), "a610ff0004");
  // Route Setup for TG 21: frame 9's data.
  EXPECT_EQ(to_hex(encode_route_setup(21)), "000a12ce000004468015");
}

TEST(FrameTable, RuSizes) {
  struct Case {
    std::uint32_t size;
    std::optional<std::uint8_t> encoded;
  };
  const Case cases[] = {{256, 0x85}, {1024, 0x87},         {4096, 0x89},     {3840, 0xF8},
                        {8, 0x80},   {1000, std::nullopt}, {0, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode_ru_size(c.size), c.encoded) << c.size;
    if (c.encoded) {
      EXPECT_EQ(decode_ru_size(*c.encoded), c.size);
    }
  }
  EXPECT_EQ(decode_ru_size(0x00), 0u);
  EXPECT_EQ(decode_ru_size(0x75), 0u);
}

}  // namespace
}  // namespace tavrin::sna::testing
