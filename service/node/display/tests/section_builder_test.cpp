// The sections DISPLAY lays out, read back by the offsets the readers use.

#include "display/section_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "display_samples.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/lu_entries.h"
#include "tavrin/display/node_section.h"
#include "tavrin/display/section_header.h"
#include "tavrin/display/session_entry.h"
#include "tavrin/display/x25_link_entry.h"
#include "tavrin/display/x25_section_header.h"

namespace tavrin::node::display {
namespace {

namespace td = tavrin::display;
namespace se = tavrin::display::session_entry;

// Converts a field of fixed width back to host characters and keeps the trailing blanks, so a
// comparison checks the fill as well as the name.
std::string ebcdic(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < width; ++i) text += static_cast<char>(codepage::to_host(bytes[at + i]));
  return text;
}

// For the alias fields, which are stored in ASCII and so are read without conversion.
std::string ascii(const Bytes& bytes, std::size_t at, std::size_t width) {
  return std::string(bytes.begin() + at, bytes.begin() + at + width);
}

// The section as one run of bytes, as place_sections lays it out alone.
Bytes whole(unsigned n, const DisplayState& state) {
  // The capacity is far more than these samples need, so a truncated result means the builder is
  // at fault, not the buffer.
  Placement p = place_sections({n}, state, 65530);
  EXPECT_FALSE(p.truncated);
  EXPECT_EQ(p.offsets.at(0), std::optional<std::size_t>(0));
  return p.buffer;
}

// Sent and received values differ in each pair, so two swapped fields would fail a test. The LUs
// cover two partners, one of them with two modes, and an LU with no partner at all.
DisplayState sample() {
  DisplayState state;
  state.network_id = "NET1";
  state.node_name = "NODEA";
  state.lus = {{"NODEA", {{"ENLU", {"#INTER", "#BATCH"}}, {"NODEC", {"#INTER"}}}},
               {"SECOND", {}}};
  SessionView s;
  s.session_id = {1, 2, 3, 4, 5, 6, 7, 8};
  s.conversation_id = 0x11223344;
  s.lu_alias = "NODEA";
  s.partner_lu_alias = "ENLU";
  s.mode = "#INTER";
  s.send_ru_size = 4096;
  s.receive_ru_size = 2048;
  s.send_pacing = 7;
  s.receive_pacing = 6;
  s.link = "LINKAE";
  s.bound_here = true;
  s.active = true;
  s.pcid_cp_name = "NET1.NODEA";
  s.fq_lu_name = "NET1.NODEA";
  s.fq_partner_lu_name = "NET1.ENLU";
  // Needs more than 32 bits, so that both halves of the 64-bit field are seen to be written.
  s.data_bytes_sent = (std::uint64_t{1} << 32) + 5;
  s.data_bytes_received = 300;
  s.data_rus_sent = 3;
  s.data_rus_received = 4;
  s.control_rus_sent = 1;
  s.control_rus_received = 2;
  state.sessions = {s};
  state.links = {{"LINKAE", "NET1.ENLU", true}, {"LINKAC", "NET1.NODEC", false}};
  return state;
}

TEST(SectionBuilder, NodeSectionHoldsNamesBlankFilled) {
  const Bytes b = whole(0, sample());
  EXPECT_EQ(ebcdic(b, td::node_section::kNetworkId, 8), "NET1    ");
  EXPECT_EQ(ebcdic(b, td::node_section::kNodeName, 8), "NODEA   ");
  // NET1 takes bytes 0 to 3, so byte 4 is the first fill byte; it is checked raw as the EBCDIC
  // blank.
  EXPECT_EQ(b[td::node_section::kNetworkId + 4], 0x40);
}

// Walks the section as a reader does, using only the stored offsets and lengths to get from one
// entry to the next. A wrong length at any depth lands the next name check on the wrong bytes.
TEST(SectionBuilder, LuSectionNestsPartnersAndModes) {
  const Bytes b = whole(1, sample());
  ASSERT_EQ(get_host16(b.data() + td::section_header::kEntryCount), 2);
  std::size_t lu = get_host32(b.data() + td::section_header::kFirstEntryOffset);
  EXPECT_EQ(ascii(b, lu + td::lu_entry::kLuAlias, 8), "NODEA   ");
  ASSERT_EQ(get_host16(b.data() + lu + td::lu_entry::kPartnerCount), 2);
  // The 4 is the position of the offset field within the entry, because the stored offset counts
  // from that field. The step from a partner to its first mode works alike.
  std::size_t partner = lu + 4 + get_host32(b.data() + lu + td::lu_entry::kFirstPartnerOffset);
  EXPECT_EQ(ascii(b, partner + td::partner_lu_entry::kPartnerLuAlias, 8), "ENLU    ");
  ASSERT_EQ(get_host16(b.data() + partner + td::partner_lu_entry::kModeCount), 2);
  std::size_t mode =
      partner + 4 + get_host32(b.data() + partner + td::partner_lu_entry::kFirstModeOffset);
  EXPECT_EQ(ebcdic(b, mode + td::mode_entry::kModeName, 8), "#INTER  ");
  mode += get_host32(b.data() + mode + td::mode_entry::kLength);
  EXPECT_EQ(ebcdic(b, mode + td::mode_entry::kModeName, 8), "#BATCH  ");
  // A partner's length includes its modes, so adding it to the start of ENLU passes over both
  // #INTER and #BATCH and lands on NODEC.
  partner += get_host32(b.data() + partner + td::partner_lu_entry::kLength);
  EXPECT_EQ(ascii(b, partner + td::partner_lu_entry::kPartnerLuAlias, 8), "NODEC   ");
  EXPECT_EQ(get_host16(b.data() + partner + td::partner_lu_entry::kModeCount), 1);
  // The LU entry's length covers its partners: the next LU entry follows them.
  lu += get_host32(b.data() + lu + td::lu_entry::kLength);
  EXPECT_EQ(ascii(b, lu + td::lu_entry::kLuAlias, 8), "SECOND  ");
  EXPECT_EQ(get_host16(b.data() + lu + td::lu_entry::kPartnerCount), 0);
  // SECOND has no partners, so its fixed part must be the last thing in the section.
  EXPECT_EQ(lu + td::lu_entry::kFixedSize, b.size());
}

// Checks each field at its own offset with the values sample() gave it, including those only the
// long form has.
TEST(SectionBuilder, SessionEntryLongFormFields) {
  const Bytes b = whole(4, sample());
  ASSERT_EQ(get_host16(b.data() + td::section_header::kEntryCount), 1);
  const std::size_t e = get_host16(b.data() + td::section_header::kFirstEntryOffset);
  const std::uint8_t* p = b.data() + e;
  EXPECT_EQ(get_host32(p + se::kLength), se::kLongSize);
  // The first and last bytes of the id show that all eight were copied, and in order.
  EXPECT_EQ(p[se::kSessionId], 1);
  EXPECT_EQ(p[se::kSessionId + 7], 8);
  EXPECT_EQ(get_host32(p + se::kConversationId), 0x11223344u);
  EXPECT_EQ(ascii(b, e + se::kLuAlias, 8), "NODEA   ");
  EXPECT_EQ(ascii(b, e + se::kPartnerLuAlias, 8), "ENLU    ");
  EXPECT_EQ(ebcdic(b, e + se::kModeName, 8), "#INTER  ");
  EXPECT_EQ(get_host16(p + se::kSendRuSize), 4096);
  EXPECT_EQ(get_host16(p + se::kReceiveRuSize), 2048);
  EXPECT_EQ(p[se::kSendPacing], 7);
  EXPECT_EQ(p[se::kReceivePacing], 6);
  EXPECT_EQ(ebcdic(b, e + se::kLinkName, 12), "LINKAE      ");
  EXPECT_EQ(p[se::kAddressAssignor], se::kAssignedHere);
  EXPECT_EQ(p[se::kSessionType], se::kTypeLuLu);
  EXPECT_EQ(p[se::kSessionState], se::kStateActive);
  EXPECT_EQ(p[se::kPcid], 1);
  // NET1.NODEA has ten characters; the length byte counts the name, not the blanks after it.
  EXPECT_EQ(p[se::kPcidCpNameLength], 10);
  EXPECT_EQ(ebcdic(b, e + se::kPcidCpName, 10), "NET1.NODEA");
  EXPECT_EQ(ebcdic(b, e + se::kFqLuName, 17), "NET1.NODEA       ");
  EXPECT_EQ(ebcdic(b, e + se::kFqPartnerLuName, 17), "NET1.ENLU        ");
  EXPECT_EQ(p[se::kFmProfile], se::kFmProfile19);
  EXPECT_EQ(p[se::kPacingType], se::kPacingFixed);
  // 2^32 + 5 reads back as 5 in the low half and 1 in the high half, which comes second.
  EXPECT_EQ(get_host32(p + se::kDataBytesSent), 5u);
  EXPECT_EQ(get_host32(p + se::kDataBytesSent + 4), 1u);
  EXPECT_EQ(get_host32(p + se::kDataBytesReceived), 300u);
  EXPECT_EQ(get_host32(p + se::kDataRusSent), 3u);
  EXPECT_EQ(get_host32(p + se::kDataRusReceived), 4u);
  EXPECT_EQ(get_host32(p + se::kControlRusSent), 1u);
  EXPECT_EQ(get_host32(p + se::kControlRusReceived), 2u);
}

TEST(SectionBuilder, OldLevelWritesTheShortFormWithTheNewerFieldsZero) {
  DisplayState state = sample();
  state.level = DisplayLevel::kOld;
  const Bytes b = whole(4, state);
  // The first entry starts right after the header, so the header's size serves as its offset.
  const std::size_t e = td::section_header::kSize;
  EXPECT_EQ(get_host32(b.data() + e + se::kLength), se::kShortSize);
  EXPECT_EQ(b.size(), e + se::kShortSize);
  EXPECT_EQ(ebcdic(b, e + se::kLinkName, 12), "LINKAE      ");
  // From the PCID on, every byte of the short entry must be zero although the sample has values
  // for those fields. The index is printed on failure to show which byte was written.
  for (std::size_t i = se::kPcid; i < se::kShortSize; ++i) EXPECT_EQ(b[e + i], 0) << i;
  // Section 8 is the last one at the old level, so 9 must be refused and 8 still built.
  EXPECT_FALSE(build_section(9, state).has_value());
  EXPECT_TRUE(build_section(8, state).has_value());
}

TEST(SectionBuilder, LinkSectionListsEveryLinkInOrder) {
  const Bytes b = whole(5, sample());
  ASSERT_EQ(get_host16(b.data() + td::section_header::kEntryCount), 2);
  std::size_t e = get_host16(b.data() + td::section_header::kFirstEntryOffset);
  // The expected names are written with their blanks, at the full width of 12 and 17 characters,
  // so the fill is compared too.
  struct Row { const char* name; const char* adjacent; unsigned char state; };
  const Row rows[] = {{"LINKAE      ", "NET1.ENLU        ", td::link_entry::kStateActive},
                      {"LINKAC      ", "NET1.NODEC       ", td::link_entry::kStateInactive}};
  for (const Row& row : rows) {
    EXPECT_EQ(ebcdic(b, e + td::link_entry::kLinkName, 12), row.name);
    EXPECT_EQ(ebcdic(b, e + td::link_entry::kAdjacentNodeName, 17), row.adjacent);
    // NET1 fills bytes 0 to 3 of the name, which puts the period at byte 4.
    EXPECT_EQ(b[e + td::link_entry::kAdjacentNodeName + 4], 0x4B);  // the EBCDIC period
    EXPECT_EQ(b[e + td::link_entry::kState], row.state);
    e += get_host16(b.data() + e + td::link_entry::kLength);
  }
  // Stepping by each entry's length must end exactly at the end of the section, with no bytes left
  // over.
  EXPECT_EQ(e, b.size());
}

TEST(SectionBuilder, X25SectionKeepsItsCountAtSix) {
  // The sample has no X.25 links, so the first pass checks the bare header and the second adds one
  // link.
  DisplayState state = sample();
  Bytes b = whole(8, state);
  ASSERT_EQ(b.size(), td::x25_section_header::kSize);
  EXPECT_EQ(get_host16(b.data() + td::x25_section_header::kFirstEntryOffset),
            td::x25_section_header::kSize);
  EXPECT_EQ(get_host16(b.data() + td::x25_section_header::kEntryCount), 0);

  state.x25_links = {{"X25A", td::x25_link_entry::kKindCallOut,
                      td::x25_link_entry::kStateAdapterFailed}};
  b = whole(8, state);
  EXPECT_EQ(get_host16(b.data() + td::x25_section_header::kEntryCount), 1);
  // Still zero now that the count is 1, so the count went into its own field alone.
  EXPECT_EQ(get_host16(b.data() + td::x25_section_header::kReserved), 0);
  const std::size_t e = td::x25_section_header::kSize;
  EXPECT_EQ(get_host16(b.data() + e + td::x25_link_entry::kLength), td::x25_link_entry::kFixedSize);
  EXPECT_EQ(ebcdic(b, e + td::x25_link_entry::kLinkName, 8), "X25A    ");
  EXPECT_EQ(b[e + td::x25_link_entry::kKind], td::x25_link_entry::kKindCallOut);
  EXPECT_EQ(b[e + td::x25_link_entry::kState], td::x25_link_entry::kStateAdapterFailed);
}

// Takes section numbers from across the range that have no data behind them. Each must be just a
// header: the first-entry offset still gives the header's size, the count is zero.
TEST(SectionBuilder, SectionsWithoutDataAreEmptyWithAHeader) {
  for (unsigned n : {2u, 3u, 6u, 7u, 9u, 17u, 18u, 23u}) {
    const Bytes b = whole(n, sample());
    ASSERT_EQ(b.size(), td::section_header::kSize) << n;
    EXPECT_EQ(get_host32(b.data()), td::section_header::kSize) << n;
    EXPECT_EQ(get_host16(b.data() + td::section_header::kEntryCount), 0) << n;
  }
  // One past the last section of the new level.
  EXPECT_FALSE(build_section(24, sample()).has_value());
}

// Asks for section 5 before section 0, which also shows that sections are placed in the order
// requested and not by number. Each smaller capacity takes away one more piece.
TEST(SectionBuilder, PlacementKeepsWhatFits) {
  const DisplayState state = sample();
  // The exact size of section 5 with both of its links, from which the capacities below are worked
  // out.
  const std::size_t link_section =
      td::section_header::kSize + 2 * td::link_entry::kFixedSize;
  struct Case {
    std::size_t capacity;
    bool five_placed;
    std::uint16_t links;
    bool zero_placed;
  };
  // In turn: everything fits; section 5 fits whole but 0 does not; one link fits; only the header
  // fits; and one byte less than the header, where section 5 is left out and the space is too
  // small for section 0 as well.
  const Case cases[] = {
      {link_section + td::node_section::kSize, true, 2, true},
      {link_section, true, 2, false},                                  // section 0 left out
      {td::section_header::kSize + td::link_entry::kFixedSize, true, 1, false},
      {td::section_header::kSize, true, 0, false},
      {td::section_header::kSize - 1, false, 0, false},
  };
  for (const Case& c : cases) {
    const Placement p = place_sections({5, 0}, state, c.capacity);
    EXPECT_LE(p.buffer.size(), c.capacity);
    // Only the capacity that holds both sections whole may report no truncation; losing a section
    // or a single entry both set the flag.
    EXPECT_EQ(p.truncated, c.capacity < link_section + td::node_section::kSize) << c.capacity;
    ASSERT_EQ(p.offsets[0].has_value(), c.five_placed) << c.capacity;
    EXPECT_EQ(p.offsets[1].has_value(), c.zero_placed) << c.capacity;
    if (c.five_placed) {
      // The count must be that of the links placed, not of the two in the state.
      EXPECT_EQ(get_host16(p.buffer.data() + td::section_header::kEntryCount), c.links)
          << c.capacity;
    }
  }
}

// The state display_samples.h describes, at a display level.
DisplayState recorded_sample(DisplayLevel level) {
  // These values and the recorded bytes belong together: changing one here makes the comparison
  // below fail until the samples are recorded again.
  DisplayState state;
  state.level = level;
  state.network_id = "NET1";
  state.node_name = "NODEA";
  state.lus = {{"NODEA", {{"ENLU", {"#INTER", "#BATCH"}}, {"NODEC", {}}}}, {"SECOND", {}}};
  SessionView s;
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
  // Spans both halves of the field: 0x23456789 in the low one and 1 in the high one.
  s.data_bytes_sent = 0x123456789ULL;
  s.data_bytes_received = 25;
  s.data_rus_sent = 1;
  s.data_rus_received = 2;
  state.sessions = {s};
  state.links = {{"LINKAE", "NET1.ENLU", true}, {"LINKAC", "NET1.NODEC", false}};
  state.x25_links = {{"X25LINE", 2, 3}};
  return state;
}

// The bytes tavrinctl's tests decode are what this builder lays out: a change of layout here
// fails until the samples are recorded again, and tavrinctl's reading of them is checked anew.
TEST(SectionBuilder, LaysTheRecordedSamplesOut) {
  namespace samples = tavrin::test::display_samples;
  // Section 4 is listed twice because its entries are the only ones whose form depends on the
  // level.
  const struct {
    unsigned section;
    DisplayLevel level;
    const Bytes& recorded;
  } cases[] = {{0, DisplayLevel::kNew, samples::kNodeSection},
               {1, DisplayLevel::kNew, samples::kLuSection},
               {4, DisplayLevel::kNew, samples::kSessionSection},
               {4, DisplayLevel::kOld, samples::kOlderNodeSessionSection},
               {5, DisplayLevel::kNew, samples::kLinkSection},
               {8, DisplayLevel::kNew, samples::kX25Section}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "section " << c.section);
    const auto section = build_section(c.section, recorded_sample(c.level));
    ASSERT_TRUE(section.has_value());
    // build_section leaves the entries separate, so they are joined to the header here, in the
    // order place_sections would use.
    Bytes bytes = section->header;
    for (const auto& entry : section->entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
    EXPECT_EQ(bytes, c.recorded);
  }
}

}  // namespace
}  // namespace tavrin::node::display
