// tavrinctl's reading of DISPLAY sections, against the bytes a node lays out for a sample state
// (display_samples.h, which the node's display tests hold to its section builder): they read
// back as the state was, and bytes cut anywhere are read no further than they go.

#include "display_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "display_samples.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/section_header.h"

namespace tavrin::ctl {
namespace {

namespace samples = tavrin::test::display_samples;

// The first argument of decode_section picks the layout the bytes are read by, 0 node, 1 LUs, 4
// sessions, 5 links and 8 X.25, and the rows come back in the DecodedSection member for that kind.
TEST(DisplayDecode, ReadsBackWhatTheNodeLaysOut) {
  const DecodedSection node = decode_section(0, samples::kNodeSection);
  EXPECT_EQ(node.node.network_id, "NET1");
  EXPECT_EQ(node.node.node_name, "NODEA");

  const DecodedSection lus = decode_section(1, samples::kLuSection);
  EXPECT_FALSE(lus.cut_short);
  // The sizes are asserted, since the lines below index into the vectors and must not run on with
  // fewer rows.
  ASSERT_EQ(lus.lus.size(), 2u);
  EXPECT_EQ(lus.lus[0].lu_alias, "NODEA");
  ASSERT_EQ(lus.lus[0].partners.size(), 2u);
  EXPECT_EQ(lus.lus[0].partners[0].partner_lu_alias, "ENLU");
  EXPECT_EQ(lus.lus[0].partners[0].modes, (std::vector<std::string>{"#INTER", "#BATCH"}));
  // A partner without modes must not throw the walk off: the second LU is still found behind it.
  EXPECT_TRUE(lus.lus[0].partners[1].modes.empty());
  EXPECT_EQ(lus.lus[1].lu_alias, "SECOND");

  const DecodedSection sessions = decode_section(4, samples::kSessionSection);
  ASSERT_EQ(sessions.sessions.size(), 1u);
  const SessionRow& s = sessions.sessions[0];
  EXPECT_TRUE(s.long_form);
  EXPECT_EQ(s.session_id, "C5BAD384988BAA27");
  EXPECT_EQ(s.conversation_id, 7u);
  EXPECT_EQ(s.mode_name, "#INTER");
  // The two RU sizes differ, so fields read in the wrong order show up, and 32768 is one more than
  // a signed 16-bit number holds.
  EXPECT_EQ(s.send_ru_size, 32768);
  EXPECT_EQ(s.receive_ru_size, 1024);
  EXPECT_EQ(s.receive_pacing, 4u);
  EXPECT_EQ(s.link_name, "LINKAE");
  EXPECT_EQ(s.address_assignor, "here");
  EXPECT_EQ(s.session_type, "LU-LU");
  EXPECT_EQ(s.session_state, "active");
  EXPECT_EQ(s.pcid_cp_name, "NET1.NODEA");
  EXPECT_EQ(s.session_correlator, "C5BAD384");
  EXPECT_EQ(s.fq_partner_lu_name, "NET1.ENLU");
  EXPECT_EQ(s.fm_profile, 19u);
  // This count needs 33 bits: read as 32 bits it would come back as 0x23456789.
  EXPECT_EQ(s.data_bytes_sent, 0x123456789ULL);
  EXPECT_EQ(s.data_rus_received, 2u);

  const DecodedSection links = decode_section(5, samples::kLinkSection);
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.links[1].link_name, "LINKAC");
  EXPECT_EQ(links.links[1].adjacent_node_name, "NET1.NODEC");
  EXPECT_EQ(links.links[0].state, "active");
  EXPECT_EQ(links.links[1].state, "inactive");

  const DecodedSection x25 = decode_section(8, samples::kX25Section);
  ASSERT_EQ(x25.x25_links.size(), 1u);
  EXPECT_EQ(x25.x25_links[0].link_name, "X25LINE");
  EXPECT_EQ(x25.x25_links[0].kind, "call-out");
  EXPECT_EQ(x25.x25_links[0].state, "connect failed");
}

// The section number is 4 here too, so the decoder has to tell the short form from the bytes
// alone. What that form does not carry stays zero or empty.
TEST(DisplayDecode, OlderNodeSessionsHaveTheShortForm) {
  const DecodedSection sessions = decode_section(4, samples::kOlderNodeSessionSection);
  ASSERT_EQ(sessions.sessions.size(), 1u);
  EXPECT_FALSE(sessions.sessions[0].long_form);
  EXPECT_EQ(sessions.sessions[0].data_bytes_sent, 0u);
  EXPECT_EQ(sessions.sessions[0].pacing_type, "");
}

// Every cut of every section, and a zero entry length: no read past the bytes, no endless walk.
TEST(DisplayDecode, CutBytesAreReadNoFurtherThanTheyGo) {
  const std::pair<unsigned, const std::vector<std::uint8_t>*> sections[] = {
      {0, &samples::kNodeSection}, {1, &samples::kLuSection}, {4, &samples::kSessionSection},
      {5, &samples::kLinkSection}, {8, &samples::kX25Section}};
  for (const auto& [n, bytes] : sections) {
    const std::vector<std::uint8_t>& whole = *bytes;
    // The loop starts at no bytes at all and stops one short of the whole, because a complete
    // section is not cut short.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "section " << n << ", " << size << " bytes");
      // The copy holds just these bytes, so a read too far leaves the vector instead of finding
      // the rest of the sample.
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
      EXPECT_TRUE(decode_section(n, cut).cut_short);
    }
  }
  auto links = samples::kLinkSection;
  // Zeroes the length of the first entry, right behind the section header, in a copy of the
  // sample. A walk that advanced by it would stay on that entry for good; the decoder gives the
  // entry once, leaves the second unread and reports the section cut short.
  put_host32(links.data() + tavrin::display::section_header::kSize, 0);
  const DecodedSection looped = decode_section(5, links);
  EXPECT_EQ(looped.links.size(), 1u);
  EXPECT_TRUE(looped.cut_short);
}

}  // namespace
}  // namespace tavrin::ctl
