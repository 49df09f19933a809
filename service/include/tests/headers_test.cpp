// Checks the interface layouts: the sizes and offsets the verbs and records are known to have, and,
// for every block and record, that its fields lie inside it and do not overlap. That every header
// compiles on its own is checked by the generated sources built with this test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tavrin/blocks/cnos.h"
#include "tavrin/blocks/deactivate_logical_link.h"
#include "tavrin/blocks/deactivate_session.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/blocks/stop_am.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/lu_entries.h"
#include "tavrin/display/node_section.h"
#include "tavrin/display/section_header.h"
#include "tavrin/display/session_entry.h"
#include "tavrin/display/x25_link_entry.h"
#include "tavrin/display/x25_section_header.h"
#include "tavrin/remote_display.h"
#include "tavrin/remote_query.h"
#include "tavrin/vcb_header.h"
#include "tavrin/x25.h"

namespace {

using namespace tavrin;

// DISPLAY: both layouts, and the section pointer a program reads for section 8 at the current one.
static_assert(display::kOldSize == 114);
static_assert(display::kNewSize == 124);
// The new layout has no spare bytes: the initial section and its pointers fill all 124. Adding a
// section therefore changes the size that programs allocate.
static_assert(display::required_size(display::kNewInitialSectionLength,
                                      display::kNewSectionCount) == display::kNewSize);
// Only an upper bound is checked for the older layout, because its 114 bytes may be more than the
// initial section and the pointers need.
static_assert(display::required_size(display::kOldInitialSectionLength,
                                      display::kOldSectionCount) <= display::kOldSize);
// The request byte and the pointer of a section are found by the same section number but in
// different parts of the block, so both places are pinned.
static_assert(display::section_request(display::kSectionX25Links) == 42);
// A pointer is four bytes wide. With the pointers packed together and numbered from 0, section 8
// at 84 puts the first pointer at 84 - 8 * 4 = 52, against 44 in the older layout. A reader must
// therefore use the initial section length of the block it was given and not a fixed offset.
static_assert(display::section_pointer(display::kNewInitialSectionLength,
                                       display::kSectionX25Links) == 84);
static_assert(display::section_pointer(display::kOldInitialSectionLength, 0) == 44);
// The request bytes end before the pointers start, in every layout.
static_assert(display::section_request(display::kNewSectionCount) <=
              display::kNewInitialSectionLength);
// Sections are numbered from 0, so the request offset for the number kOldSectionCount is one past
// the last request byte. It may equal the start of the pointers but not pass it.
static_assert(display::section_request(display::kOldSectionCount) <=
              display::kOldInitialSectionLength);
// The second display verb states its own start and count, so the end of its request bytes is
// computed here by adding them.
static_assert(second_display::kSectionRequests + second_display::kSectionCountValue <=
              second_display::kInitialSectionLengthValue);
// Equality means that the last pointer ends the block. A change of the section count has to be
// matched by a change of kSize.
static_assert(display::required_size(second_display::kInitialSectionLengthValue,
                                      second_display::kSectionCountValue) ==
              second_display::kSize);
// Both ends of the section range are included, hence the added one. If either end moves without
// the count, the request bytes and the pointers no longer cover the same sections.
static_assert(second_display::kLastSection - second_display::kFirstSection + 1 ==
              second_display::kSectionCountValue);

// Management verbs.
static_assert(stop_am::kSize == 18);
// These sizes and offsets are fixed numbers on purpose. Comparing the constants only with each
// other would let a whole block shift unnoticed, while programs already built keep using the old
// positions.
static_assert(cnos::kSize == 72);
static_assert(deactivate_session::kSize == 93);
static_assert(deactivate_logical_link::kSize == 55);
static_assert(deactivate_logical_link::kType == 30);
// The distance from 26 to 34 leaves eight bytes for the link name. A wider name would run into the
// dial byte, which the layout test below reports as an overlap.
static_assert(connect_physical_link::kLinkName == 26 && connect_physical_link::kDial == 34);

// DISPLAY data.
static_assert(display::link_entry::kLinkName == 4 && display::link_entry::kLinkNameWidth == 12);
// The link name ends at 4 + 12 = 16, so the adjacent node name does not follow it directly.
// Readers must go to 68 by offset and not by adding up the widths of the named fields.
static_assert(display::link_entry::kAdjacentNodeName == 68);
// A program can take a link name from a DISPLAY link entry and put it into the deactivate verb.
// Equal widths let it copy the field whole, without cutting or padding it.
static_assert(deactivate_logical_link::kLinkNameWidth == display::link_entry::kLinkNameWidth);
// The same width here lets a session be matched to its link by comparing the two name fields over
// their full length.
static_assert(display::session_entry::kLinkNameWidth == display::link_entry::kLinkNameWidth);
static_assert(display::session_entry::kShortSize == 134);
// The control point name must end exactly where the correlator starts. The overlap test alone
// would accept a gap between them, so the adjacency needs its own check.
static_assert(display::session_entry::kPcidCpName + display::session_entry::kPcidCpNameWidth ==
              display::session_entry::kSessionCorrelator);
static_assert(display::x25_section_header::kEntryCount == 6);
static_assert(display::x25_link_entry::kState == 76);
// This is the X.25 counterpart of the logical link check above: the name in an X.25 link entry
// fits the connect verb as it stands.
static_assert(connect_physical_link::kLinkNameWidth == display::x25_link_entry::kLinkNameWidth);

// Records.
static_assert(remote_display::reply_header::kSize == 10);
// Number and reserved take four bytes each, which leaves at most 16 - 8 = 8 bytes for the service
// name.
static_assert(remote_query::service_entry::kSize == 16);
// The kind takes four bytes, so name and version share at most the other 16.
static_assert(remote_query::product_record::kSize == 20);
// These offsets count from the start of the information block and not from the area. With the
// block at 8, the event code is at 8 + 189 = 197 and the qualifier at 8 + 193 = 201, and the
// qualifier ends at 205, which is kMinAreaSize.
static_assert(x25::event_info::kEventCode == 189 && x25::event_info::kQualifier == 193);

// The entries' signatures, which the real library and the fake both provide.
static_assert(std::is_same_v<decltype(&TvkQueryServices),
                             std::uint32_t (*)(std::uint32_t, std::uint32_t, void*,
                                               std::uint32_t*)>);
// The comparison is exact. A parameter that changes from 32 to 16 bits fails here, even though
// calls in source code would still compile through an implicit conversion.
static_assert(std::is_same_v<decltype(&TvkQueryServiceState),
                             std::uint32_t (*)(std::uint32_t, std::uint32_t*, std::uint8_t*)>);
static_assert(std::is_same_v<decltype(&TvkStartService), std::uint32_t (*)(std::uint32_t)>);
static_assert(std::is_same_v<decltype(&TvkStartKernel),
                             std::uint32_t (*)(std::uint32_t, std::uint32_t)>);
static_assert(std::is_same_v<decltype(&TvkStopService),
                             std::uint32_t (*)(std::uint32_t, std::uint32_t)>);
// Both addresses are passed by value as far pointers, while the services entries above take
// ordinary pointers. The two kinds cannot be exchanged without changing the callers.
static_assert(std::is_same_v<decltype(&X25WaitEvent),
                             std::uint16_t (*)(std::uint16_t, zolvane::FarPtr, zolvane::FarPtr)>);

// One named run of bytes: offset counts from the start of the block and width is in bytes. The
// name appears in failure messages and also marks bytes as taken in the test below, so it must not
// be empty.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;
};

// A block or record with its declared size. The order of the fields does not matter, and bytes
// that belong to no listed field are allowed.
struct Layout {
  const char* name;
  std::size_t size;
  std::vector<Field> fields;
};

// Puts the common header in front of a verb's own fields, so that a verb field placed too low
// collides with it. For example, a key at offset 8 would overlap secondary_rc, which covers bytes
// 6 to 9. The reserved byte 3 is not listed. The vector is taken by value, so the caller's list
// stays as it was.
std::vector<Field> with_header(std::vector<Field> fields) {
  fields.insert(fields.begin(), {{"opcode", vcb::kOpcode, 2},
                                 {"opext", vcb::kOpext, 1},
                                 {"primary_rc", vcb::kPrimaryRc, 2},
                                 {"secondary_rc", vcb::kSecondaryRc, 4}});
  return fields;
}

// Builds the fields for every block of the DISPLAY family. The fixed part has the same offsets in
// each of them; only the start of the pointers and the number of sections differ, so those are the
// parameters.
std::vector<Field> display_fields(std::uint32_t initial_section_length,
                                  std::uint32_t section_count) {
  // The request bytes are entered as one field of section_count bytes, one byte for each section.
  // If they reached the first pointer, the test would name the two as overlapping.
  std::vector<Field> fields = with_header({
      {"initial_section_length", display::kInitialSectionLength, 4},
      {"buffer_length", display::kBufferLength, 4},
      {"buffer_pointer", display::kBufferPointer, 4},
      {"section_count", display::kSectionCount, 4},
      {"section requests", display::kSectionRequests, section_count},
  });
  // Each pointer is a field of its own, so a count too large for the block shows up as a pointer
  // that ends outside it. Numbers run from 0 to section_count - 1, as section_pointer expects.
  for (unsigned n = 0; n < section_count; ++n) {
    fields.push_back({"section pointer", display::section_pointer(initial_section_length, n), 4});
  }
  return fields;
}

// The table that the layout test walks. A new block or record is checked for bounds and overlaps
// only once it has an entry here.
std::vector<Layout> layouts() {
  namespace se = display::session_entry;
  // Verb blocks go through with_header or display_fields, while records list only their own fields
  // because they carry no verb header. Entries that declare a fixed size are checked over that
  // part alone. The session entry uses its long form, and the X.25 event area adds kInfoBlockStart
  // to the information block's offsets so that everything counts from the start of the area.
  return {
      {"DISPLAY, current layout", display::kNewSize,
       display_fields(display::kNewInitialSectionLength, display::kNewSectionCount)},
      {"DISPLAY, older layout", display::kOldSize,
       display_fields(display::kOldInitialSectionLength, display::kOldSectionCount)},
      {"second display verb", second_display::kSize,
       display_fields(second_display::kInitialSectionLengthValue,
                      second_display::kSectionCountValue)},
      {"STOP_AM", stop_am::kSize, with_header({{"key", stop_am::kKey, stop_am::kKeyWidth}})},
      {"CNOS", cnos::kSize,
       with_header({{"key", cnos::kKey, cnos::kKeyWidth},
                    {"lu_alias", cnos::kLuAlias, cnos::kLuAliasWidth},
                    {"partner_lu_alias", cnos::kPartnerLuAlias, cnos::kPartnerLuAliasWidth},
                    {"mode_name", cnos::kModeName, cnos::kModeNameWidth},
                    {"mode flags", cnos::kModeFlags, 1},
                    {"session limit", cnos::kSessionLimit, 2},
                    {"winners source", cnos::kMinWinnersSource, 2},
                    {"winners target", cnos::kMinWinnersTarget, 2},
                    {"drain flags", cnos::kDrainFlags, 1}})},
      {"DEACTIVATE_SESSION", deactivate_session::kSize,
       with_header({{"key", deactivate_session::kKey, deactivate_session::kKeyWidth},
                    {"session id", deactivate_session::kSessionId,
                     deactivate_session::kSessionIdWidth},
                    {"lu_alias", deactivate_session::kLuAlias, deactivate_session::kLuAliasWidth},
                    {"partner_lu_alias", deactivate_session::kPartnerLuAlias,
                     deactivate_session::kPartnerLuAliasWidth},
                    {"mode_name", deactivate_session::kModeName,
                     deactivate_session::kModeNameWidth}})},
      {"DEACTIVATE_LOGICAL_LINK", deactivate_logical_link::kSize,
       with_header({{"key", deactivate_logical_link::kKey, deactivate_logical_link::kKeyWidth},
                    {"link name", deactivate_logical_link::kLinkName,
                     deactivate_logical_link::kLinkNameWidth},
                    {"type", deactivate_logical_link::kType, 1}})},
      {"disconnect physical link", disconnect_physical_link::kSize,
       with_header({{"key", disconnect_physical_link::kKey, disconnect_physical_link::kKeyWidth},
                    {"link name", disconnect_physical_link::kLinkName,
                     disconnect_physical_link::kLinkNameWidth}})},
      {"connect physical link", connect_physical_link::kSize,
       with_header({{"key", connect_physical_link::kKey, connect_physical_link::kKeyWidth},
                    {"link name", connect_physical_link::kLinkName,
                     connect_physical_link::kLinkNameWidth},
                    {"dial", connect_physical_link::kDial, 1}})},
      {"section header", display::section_header::kSize,
       {{"first entry", display::section_header::kFirstEntryOffset,
         display::section_header::kFirstEntryOffsetWidth},
        {"entry count", display::section_header::kEntryCount, 2}}},
      {"X.25 section header", display::x25_section_header::kSize,
       {{"first entry", display::x25_section_header::kFirstEntryOffset,
         display::x25_section_header::kFirstEntryOffsetWidth},
        {"reserved", display::x25_section_header::kReserved, 2},
        {"entry count", display::x25_section_header::kEntryCount,
         display::x25_section_header::kEntryCountWidth}}},
      {"node section", display::node_section::kSize,
       {{"network id", display::node_section::kNetworkId, display::node_section::kNetworkIdWidth},
        {"node name", display::node_section::kNodeName, display::node_section::kNodeNameWidth}}},
      {"LU entry", display::lu_entry::kFixedSize,
       {{"length", display::lu_entry::kLength, 4},
        {"first partner", display::lu_entry::kFirstPartnerOffset, 4},
        {"lu alias", display::lu_entry::kLuAlias, display::lu_entry::kLuAliasWidth},
        {"partner count", display::lu_entry::kPartnerCount, 2}}},
      {"partner LU entry", display::partner_lu_entry::kFixedSize,
       {{"length", display::partner_lu_entry::kLength, 4},
        {"first mode", display::partner_lu_entry::kFirstModeOffset, 4},
        {"partner alias", display::partner_lu_entry::kPartnerLuAlias,
         display::partner_lu_entry::kPartnerLuAliasWidth},
        {"mode count", display::partner_lu_entry::kModeCount, 2}}},
      {"mode entry", display::mode_entry::kFixedSize,
       {{"length", display::mode_entry::kLength, 4},
        {"mode name", display::mode_entry::kModeName, display::mode_entry::kModeNameWidth}}},
      {"link entry", display::link_entry::kFixedSize,
       {{"length", display::link_entry::kLength, 4},
        {"link name", display::link_entry::kLinkName, display::link_entry::kLinkNameWidth},
        {"adjacent node", display::link_entry::kAdjacentNodeName,
         display::link_entry::kAdjacentNodeNameWidth},
        {"state", display::link_entry::kState, 1}}},
      {"session entry, long form", se::kLongSize,
       {{"length", se::kLength, 4},
        {"session id", se::kSessionId, se::kSessionIdWidth},
        {"conversation id", se::kConversationId, 4},
        {"lu alias", se::kLuAlias, se::kLuAliasWidth},
        {"partner alias", se::kPartnerLuAlias, se::kPartnerLuAliasWidth},
        {"mode name", se::kModeName, se::kModeNameWidth},
        {"send ru size", se::kSendRuSize, 2},
        {"receive ru size", se::kReceiveRuSize, 2},
        {"send pacing", se::kSendPacing, 1},
        {"receive pacing", se::kReceivePacing, 1},
        {"link name", se::kLinkName, se::kLinkNameWidth},
        {"destination address", se::kDestinationAddress, 1},
        {"origin address", se::kOriginAddress, 1},
        {"address assignor", se::kAddressAssignor, 1},
        {"session type", se::kSessionType, 1},
        {"session state", se::kSessionState, 1},
        {"pcid", se::kPcid, se::kPcidWidth},
        {"pcid cp name length", se::kPcidCpNameLength, 1},
        {"pcid cp name", se::kPcidCpName, se::kPcidCpNameWidth},
        {"session correlator", se::kSessionCorrelator, se::kSessionCorrelatorWidth},
        {"fq lu name", se::kFqLuName, se::kFqLuNameWidth},
        {"fq partner lu name", se::kFqPartnerLuName, se::kFqPartnerLuNameWidth},
        {"fm profile", se::kFmProfile, 1},
        {"pacing type", se::kPacingType, 1},
        {"data bytes sent", se::kDataBytesSent, se::kCounterWidth},
        {"data bytes received", se::kDataBytesReceived, se::kCounterWidth},
        {"data rus sent", se::kDataRusSent, se::kCounterWidth},
        {"data rus received", se::kDataRusReceived, se::kCounterWidth},
        {"control rus sent", se::kControlRusSent, se::kCounterWidth},
        {"control rus received", se::kControlRusReceived, se::kCounterWidth}}},
      {"X.25 link entry", display::x25_link_entry::kFixedSize,
       {{"length", display::x25_link_entry::kLength, display::x25_link_entry::kLengthWidth},
        {"link name", display::x25_link_entry::kLinkName,
         display::x25_link_entry::kLinkNameWidth},
        {"kind", display::x25_link_entry::kKind, 1},
        {"state", display::x25_link_entry::kState, 1}}},
      {"section request", remote_display::section_request::kSize,
       {{"section number", remote_display::section_request::kSectionNumber, 2}}},
      {"reply header", remote_display::reply_header::kSize,
       {{"primary_rc", remote_display::reply_header::kPrimaryRc, 2},
        {"secondary_rc", remote_display::reply_header::kSecondaryRc, 4},
        {"section offset", remote_display::reply_header::kSectionOffset, 4}}},
      {"service entry", remote_query::service_entry::kSize,
       {{"name", remote_query::service_entry::kName, remote_query::service_entry::kNameWidth},
        {"number", remote_query::service_entry::kNumber, 4},
        {"reserved", remote_query::service_entry::kReserved, 4}}},
      {"product record", remote_query::product_record::kSize,
       {{"name", remote_query::product_record::kName, remote_query::product_record::kNameWidth},
        {"version", remote_query::product_record::kVersion,
         remote_query::product_record::kVersionWidth},
        {"kind", remote_query::product_record::kKind, 4}}},
      {"X.25 event area", x25::kMinAreaSize,
       {{"length", x25::event_record::kLength, 2},
        {"info block offset", x25::event_record::kInfoBlockOffset, 2},
        {"event code", x25::event_record::kInfoBlockStart + x25::event_info::kEventCode, 4},
        {"qualifier", x25::event_record::kInfoBlockStart + x25::event_info::kQualifier, 4}}},
  };
}

// Marks every byte of a block with the field that claims it. A field fails if it reaches past the
// declared size or claims a byte that is already marked; gaps pass. In the X.25 event area of 205
// bytes, the qualifier starts at 201 and marks 201 to 204, so it just fits.
TEST(Layouts, EveryFieldLiesInsideItsBlockAndOverlapsNoOther) {
  for (const Layout& layout : layouts()) {
    // One string for each byte of the block, where an empty string means that no field has claimed
    // the byte yet.
    std::vector<std::string> owner(layout.size);
    for (const Field& field : layout.fields) {
      // This has to be an assertion that ends the test, because the loop below would otherwise
      // index owner past its end. An end equal to the size is allowed, since it is one past the
      // last byte.
      ASSERT_LE(field.offset + field.width, layout.size)
          << layout.name << ": " << field.name << " ends outside the block";
      for (std::size_t i = field.offset; i < field.offset + field.width; ++i) {
        // An overlap does not end the test, so a single run lists all the bytes that two fields
        // share.
        EXPECT_TRUE(owner[i].empty())
            << layout.name << ": byte " << i << " is in both " << owner[i] << " and "
            << field.name;
        // The later field takes the byte over even after a clash, so a third field on the same
        // byte is reported against the second one.
        owner[i] = field.name;
      }
    }
  }
}

}  // namespace
