/*
 * Builds DISPLAY sections in two stages. build_section turns one part of the state into a header
 * and a list of separately built entries, and writes the entry count into the header.
 * place_sections then copies the sections into one buffer of limited size, and lowers a count when
 * only some of the entries fit. Keeping entries separate until then is what lets a section be cut
 * between entries and never inside one. Buffers start as zeros, so a field that is not written
 * reads as zero.
 */
#include "section_builder.h"

#include <algorithm>

#include "fields/ebcdic_fields.h"
#include "tavrin/blocks/display.h"
#include "tavrin/byte_order.h"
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

// A session's two LU names fit their fields whole, however long.
static_assert(se::kFqLuNameWidth == kMaxFqLuNameLength &&
              se::kFqPartnerLuNameWidth == kMaxFqLuNameLength);

constexpr std::uint8_t kEbcdicBlank = 0x40;

std::uint32_t length32(std::size_t size) { return static_cast<std::uint32_t>(size); }

// The header every section but 0 and 8 shares, for entries that follow it directly.
Section standard_section() {
  Section section;
  section.header.assign(td::section_header::kSize, 0);
  // Entries follow the header at once, so the first one's offset is the header's own size; it is
  // set even when there are no entries.
  put_host32(section.header.data() + td::section_header::kFirstEntryOffset,
             length32(td::section_header::kSize));
  section.entry_count_at = td::section_header::kEntryCount;
  return section;
}

// The 12-byte link name field: the name in EBCDIC, blank-filled over all 12 bytes.
void write_link_name(std::uint8_t* field, const std::string& name) {
  // At most eight characters of the name are used, so the last four bytes of the field are always
  // blanks. Session and link entries both write the name through here, which keeps them matching
  // for a reader that joins the two.
  write_ebcdic_field(field, td::link_entry::kLinkNameWidth, name.substr(0, 8));
}

Section node_section(const DisplayState& state) {
  Section section;
  // Tells place_sections to stop after the header: this section has no count to lower.
  section.has_entries = false;
  section.header.assign(td::node_section::kSize, 0);
  write_ebcdic_field(section.header.data() + td::node_section::kNetworkId,
                     td::node_section::kNetworkIdWidth, state.network_id);
  write_ebcdic_field(section.header.data() + td::node_section::kNodeName,
                     td::node_section::kNodeNameWidth, state.node_name);
  return section;
}

Bytes mode_entry(const std::string& mode) {
  Bytes entry(td::mode_entry::kFixedSize, 0);
  put_host32(entry.data() + td::mode_entry::kLength, length32(entry.size()));
  write_ebcdic_field(entry.data() + td::mode_entry::kModeName, td::mode_entry::kModeNameWidth,
                     mode);
  return entry;
}

Bytes partner_entry(const PartnerView& partner) {
  namespace pe = td::partner_lu_entry;
  Bytes entry(pe::kFixedSize, 0);
  // The offset is counted from the offset field itself, not from the start of the entry, so the
  // field's position is taken off the fixed size. A reader adds the field's position back to reach
  // the first mode.
  put_host32(entry.data() + pe::kFirstModeOffset, length32(pe::kFixedSize - pe::kFirstModeOffset));
  write_ascii_field(entry.data() + pe::kPartnerLuAlias, pe::kPartnerLuAliasWidth, partner.alias);
  put_host16(entry.data() + pe::kModeCount, static_cast<std::uint16_t>(partner.modes.size()));
  for (const auto& mode : partner.modes) {
    const Bytes sub = mode_entry(mode);
    entry.insert(entry.end(), sub.begin(), sub.end());
  }
  // Written last because the length covers the modes appended above, which lets a reader step over
  // the whole partner. The address is taken from entry.data() again since the inserts may have
  // moved the bytes.
  put_host32(entry.data() + pe::kLength, length32(entry.size()));
  return entry;
}

// Nests in the same way as partner_entry: fixed part, then complete partner entries, each with its
// modes inside. The first-partner offset is again relative to its own field, and the length is
// filled in once all partners are in.
Bytes lu_entry(const LuView& lu) {
  namespace le = td::lu_entry;
  Bytes entry(le::kFixedSize, 0);
  put_host32(entry.data() + le::kFirstPartnerOffset,
             length32(le::kFixedSize - le::kFirstPartnerOffset));
  write_ascii_field(entry.data() + le::kLuAlias, le::kLuAliasWidth, lu.alias);
  put_host16(entry.data() + le::kPartnerCount, static_cast<std::uint16_t>(lu.partners.size()));
  for (const auto& partner : lu.partners) {
    const Bytes sub = partner_entry(partner);
    entry.insert(entry.end(), sub.begin(), sub.end());
  }
  put_host32(entry.data() + le::kLength, length32(entry.size()));
  return entry;
}

// The low half goes first, the high half four bytes on. A value of 2^32 + 5 is stored as 5 and
// then 1.
void put_host64(std::uint8_t* field, std::uint64_t value) {
  put_host32(field, static_cast<std::uint32_t>(value));
  put_host32(field + 4, static_cast<std::uint32_t>(value >> 32));
}

// The level picks the entry's size, and both forms share the fields up to the session state. The
// entry never grows after it is allocated, so the pointer e stays valid throughout.
Bytes session_entry(const SessionView& s, DisplayLevel level) {
  const bool long_form = level == DisplayLevel::kNew;
  Bytes entry(long_form ? se::kLongSize : se::kShortSize, 0);
  std::uint8_t* e = entry.data();
  put_host32(e + se::kLength, length32(entry.size()));
  std::copy(s.session_id.begin(), s.session_id.end(), e + se::kSessionId);
  put_host32(e + se::kConversationId, s.conversation_id);
  write_ascii_field(e + se::kLuAlias, se::kLuAliasWidth, s.lu_alias);
  write_ascii_field(e + se::kPartnerLuAlias, se::kPartnerLuAliasWidth, s.partner_lu_alias);
  write_ebcdic_field(e + se::kModeName, se::kModeNameWidth, s.mode);
  put_host16(e + se::kSendRuSize, s.send_ru_size);
  put_host16(e + se::kReceiveRuSize, s.receive_ru_size);
  e[se::kSendPacing] = s.send_pacing;
  e[se::kReceivePacing] = s.receive_pacing;
  write_link_name(e + se::kLinkName, s.link);
  e[se::kAddressAssignor] = s.bound_here ? se::kAssignedHere : se::kAssignedByPartner;
  e[se::kSessionType] = se::kTypeLuLu;
  e[se::kSessionState] = s.active ? se::kStateActive : se::kStateBinding;
  // Must come before the writes below: they fill the long form's fields, some of which lie beyond
  // the end of a short entry.
  if (!long_form) return entry;  // the older kind of node leaves the rest zero

  // The session's eight-byte id serves as the PCID too, and its leading bytes as the correlator
  // below, so the three fields always agree.
  std::copy(s.session_id.begin(), s.session_id.end(), e + se::kPcid);
  // Cut to the field's width first, so that the length byte counts only characters the field
  // really holds.
  const std::string cp = s.pcid_cp_name.substr(0, se::kPcidCpNameWidth);
  e[se::kPcidCpNameLength] = static_cast<std::uint8_t>(cp.size());
  write_ebcdic_field(e + se::kPcidCpName, se::kPcidCpNameWidth, cp);
  std::copy_n(s.session_id.begin(), se::kSessionCorrelatorWidth, e + se::kSessionCorrelator);
  write_ebcdic_field(e + se::kFqLuName, se::kFqLuNameWidth, s.fq_lu_name.text());
  write_ebcdic_field(e + se::kFqPartnerLuName, se::kFqPartnerLuNameWidth,
                     s.fq_partner_lu_name.text());
  e[se::kFmProfile] = se::kFmProfile19;
  e[se::kPacingType] = se::kPacingFixed;
  put_host64(e + se::kDataBytesSent, s.data_bytes_sent);
  put_host64(e + se::kDataBytesReceived, s.data_bytes_received);
  put_host64(e + se::kDataRusSent, s.data_rus_sent);
  put_host64(e + se::kDataRusReceived, s.data_rus_received);
  put_host64(e + se::kControlRusSent, s.control_rus_sent);
  put_host64(e + se::kControlRusReceived, s.control_rus_received);
  return entry;
}

Bytes link_entry(const LinkView& link) {
  namespace le = td::link_entry;
  Bytes entry(le::kFixedSize, 0);
  put_host32(entry.data() + le::kLength, length32(entry.size()));
  write_link_name(entry.data() + le::kLinkName, link.name);
  write_ebcdic_field(entry.data() + le::kAdjacentNodeName, le::kAdjacentNodeNameWidth,
                     link.adjacent_node);
  entry[le::kState] = link.active ? le::kStateActive : le::kStateInactive;
  return entry;
}

// Section 8 has a header layout of its own, with its count in a different place from
// standard_section. Recording that place in entry_count_at lets build_section and place_sections
// patch the count without knowing which layout they have.
Section x25_section(const DisplayState& state) {
  namespace xh = td::x25_section_header;
  namespace xe = td::x25_link_entry;
  Section section;
  section.header.assign(xh::kSize, 0);
  put_host32(section.header.data() + xh::kFirstEntryOffset, length32(xh::kSize));
  section.entry_count_at = xh::kEntryCount;
  for (const auto& link : state.x25_links) {
    Bytes entry(xe::kFixedSize, 0);
    put_host32(entry.data() + xe::kLength, length32(entry.size()));
    write_ebcdic_field(entry.data() + xe::kLinkName, xe::kLinkNameWidth, link.name);
    entry[xe::kKind] = link.kind;
    entry[xe::kState] = link.state;
    section.entries.push_back(std::move(entry));
  }
  return section;
}

// Used for both header layouts, and for a header still on its own as well as one already copied
// into the output buffer; at is counted from the start of the bytes given.
void set_count(Bytes& header, std::size_t at, std::size_t count) {
  put_host16(header.data() + at, static_cast<std::uint16_t>(count));
}

}  // namespace

std::optional<Section> build_section(unsigned n, const DisplayState& state) {
  // The limit depends on the level: section 9 exists at the new level but gives none at the old
  // one.
  const unsigned last = state.level == DisplayLevel::kNew ? kLastSection : kLastOldSection;
  if (n > last) return std::nullopt;
  Section section;
  switch (n) {
    // Returns before set_count below, which would otherwise write a count of zero over the start
    // of this block, as entry_count_at is 0 here.
    case td::kSectionNode: return node_section(state);
    case td::kSectionX25Links: section = x25_section(state); break;
    case td::kSectionLus:
      section = standard_section();
      for (const auto& lu : state.lus) section.entries.push_back(lu_entry(lu));
      break;
    case td::kSectionSessions:
      section = standard_section();
      for (const auto& s : state.sessions) section.entries.push_back(session_entry(s, state.level));
      break;
    case td::kSectionLinks:
      section = standard_section();
      for (const auto& link : state.links) section.entries.push_back(link_entry(link));
      break;
    // A valid number with no data of its own still answers with a header whose count is zero.
    default: section = standard_section(); break;
  }
  set_count(section.header, section.entry_count_at, section.entries.size());
  return section;
}

Placement place_sections(const std::vector<unsigned>& requested, const DisplayState& state,
                         std::size_t capacity) {
  Placement placement;
  for (const unsigned n : requested) {
    auto section = build_section(n, state);
    if (!section) {
      // Each request gets one offset, placed or not, so offsets stay in step with requested. A
      // section the level lacks does not count as truncation.
      placement.offsets.emplace_back();
      continue;
    }
    Bytes& out = placement.buffer;
    if (out.size() + section->header.size() > capacity) {
      placement.truncated = true;
      placement.offsets.emplace_back();
      // Goes on to the next request rather than stopping, since a later section may be small
      // enough for the space left.
      continue;
    }
    const std::size_t start = out.size();
    // Recorded before the insert, while start is still the end of the previous section.
    placement.offsets.emplace_back(start);
    out.insert(out.end(), section->header.begin(), section->header.end());
    if (!section->has_entries) continue;
    std::size_t placed = 0;
    for (const auto& entry : section->entries) {
      // Stops at the first entry that does not fit, even if a later one is shorter, so the entries
      // placed are always the first ones in order.
      if (out.size() + entry.size() > capacity) {
        placement.truncated = true;
        break;
      }
      out.insert(out.end(), entry.begin(), entry.end());
      ++placed;
    }
    // The copied header still holds the full count. With two links and room for one, the count in
    // the buffer goes from 2 to 1; without this a reader would step past the bytes placed.
    if (placed != section->entries.size()) set_count(out, start + section->entry_count_at, placed);
  }
  return placement;
}

}  // namespace tavrin::node::display
