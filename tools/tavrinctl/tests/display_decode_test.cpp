// tavrinctl's reading of DISPLAY sections, against the node's own section builder: what it lays
// out reads back as it was, and bytes cut anywhere are read no further than they go.

#include "display_decode.h"

#include <gtest/gtest.h>

#include "display/section_builder.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/section_header.h"

namespace tavrin::ctl {
namespace {

namespace nd = tavrin::node::display;

nd::DisplayState sample_state(nd::DisplayLevel level) {
  nd::DisplayState state;
  state.level = level;
  state.network_id = "NET1";
  state.node_name = "NODEA";
  state.lus = {{"NODEA", {{"ENLU", {"#INTER", "#BATCH"}}, {"NODEC", {}}}}, {"SECOND", {}}};
  nd::SessionView s;
  s.session_id = {0xC5, 0xBA, 0xD3, 0x84, 0x98, 0x8B, 0xAA, 0x27};
  s.conversation_id = 7;
  s.lu_alias = "NODEA";
  s.partner_lu_alias = "ENLU";
  s.mode = "#INTER";
  s.send_ru_size = 32768;
  s.receive_ru_size = 1024;
  s.send_pacing = 8;
  s.receive_pacing = 4;
  s.link = "LINKAE";
  s.bound_here = true;
  s.active = true;
  s.pcid_cp_name = "NET1.NODEA";
  s.fq_lu_name = "NET1.NODEA";
  s.fq_partner_lu_name = "NET1.ENLU";
  s.data_bytes_sent = 0x123456789ULL;
  s.data_bytes_received = 25;
  s.data_rus_sent = 1;
  s.data_rus_received = 2;
  state.sessions = {s};
  state.links = {{"LINKAE", "NET1.ENLU", true}, {"LINKAC", "NET1.NODEC", false}};
  state.x25_links = {{"X25LINE", 2, 3}};
  return state;
}

std::vector<std::uint8_t> bytes_of(unsigned n, const nd::DisplayState& state) {
  const auto section = nd::build_section(n, state);
  EXPECT_TRUE(section.has_value());
  std::vector<std::uint8_t> bytes = section->header;
  for (const auto& entry : section->entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
  return bytes;
}

TEST(DisplayDecode, ReadsBackWhatTheNodeLaysOut) {
  const auto state = sample_state(nd::DisplayLevel::kNew);
  const DecodedSection node = decode_section(0, bytes_of(0, state));
  EXPECT_EQ(node.node.network_id, "NET1");
  EXPECT_EQ(node.node.node_name, "NODEA");

  const DecodedSection lus = decode_section(1, bytes_of(1, state));
  EXPECT_FALSE(lus.cut_short);
  ASSERT_EQ(lus.lus.size(), 2u);
  EXPECT_EQ(lus.lus[0].lu_alias, "NODEA");
  ASSERT_EQ(lus.lus[0].partners.size(), 2u);
  EXPECT_EQ(lus.lus[0].partners[0].partner_lu_alias, "ENLU");
  EXPECT_EQ(lus.lus[0].partners[0].modes, (std::vector<std::string>{"#INTER", "#BATCH"}));
  EXPECT_TRUE(lus.lus[0].partners[1].modes.empty());
  EXPECT_EQ(lus.lus[1].lu_alias, "SECOND");

  const DecodedSection sessions = decode_section(4, bytes_of(4, state));
  ASSERT_EQ(sessions.sessions.size(), 1u);
  const SessionRow& s = sessions.sessions[0];
  EXPECT_TRUE(s.long_form);
  EXPECT_EQ(s.session_id, "C5BAD384988BAA27");
  EXPECT_EQ(s.conversation_id, 7u);
  EXPECT_EQ(s.mode_name, "#INTER");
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
  EXPECT_EQ(s.data_bytes_sent, 0x123456789ULL);
  EXPECT_EQ(s.data_rus_received, 2u);

  const DecodedSection links = decode_section(5, bytes_of(5, state));
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.links[1].link_name, "LINKAC");
  EXPECT_EQ(links.links[1].adjacent_node_name, "NET1.NODEC");
  EXPECT_EQ(links.links[0].state, "active");
  EXPECT_EQ(links.links[1].state, "inactive");

  const DecodedSection x25 = decode_section(8, bytes_of(8, state));
  ASSERT_EQ(x25.x25_links.size(), 1u);
  EXPECT_EQ(x25.x25_links[0].link_name, "X25LINE");
  EXPECT_EQ(x25.x25_links[0].kind, "call-out");
  EXPECT_EQ(x25.x25_links[0].state, "connect failed");
}

TEST(DisplayDecode, OlderNodeSessionsHaveTheShortForm) {
  const DecodedSection sessions =
      decode_section(4, bytes_of(4, sample_state(nd::DisplayLevel::kOld)));
  ASSERT_EQ(sessions.sessions.size(), 1u);
  EXPECT_FALSE(sessions.sessions[0].long_form);
  EXPECT_EQ(sessions.sessions[0].data_bytes_sent, 0u);
  EXPECT_EQ(sessions.sessions[0].pacing_type, "");
}

// Every cut of every section, and a zero entry length: no read past the bytes, no endless walk.
TEST(DisplayDecode, CutBytesAreReadNoFurtherThanTheyGo) {
  const auto state = sample_state(nd::DisplayLevel::kNew);
  for (const unsigned n : {0u, 1u, 4u, 5u, 8u}) {
    const auto whole = bytes_of(n, state);
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "section " << n << ", " << size << " bytes");
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
      EXPECT_TRUE(decode_section(n, cut).cut_short);
    }
  }
  auto links = bytes_of(5, state);
  put_host32(links.data() + tavrin::display::section_header::kSize, 0);
  const DecodedSection looped = decode_section(5, links);
  EXPECT_EQ(looped.links.size(), 1u);
  EXPECT_TRUE(looped.cut_short);
}

}  // namespace
}  // namespace tavrin::ctl
