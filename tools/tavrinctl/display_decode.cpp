/*
 * Turns the bytes of one DISPLAY section into rows of a DecodedSection. decode_section reads the
 * header, then hands the position of the first entry and the entry count to walk, which steps from
 * entry to entry and calls back for each one; LU entries start further walks for their partners
 * and modes. The callbacks read fields with the small converters at the top, which check no bounds
 * themselves and rely on fits having been called for the whole entry first. All the walks of a
 * section share its cut_short flag, and rows read before a walk stops are kept.
 */
#include "display_decode.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tavrin/blocks/display.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/lu_entries.h"
#include "tavrin/display/node_section.h"
#include "tavrin/display/section_header.h"
#include "tavrin/display/session_entry.h"
#include "tavrin/display/x25_link_entry.h"
#include "tavrin/display/x25_section_header.h"

namespace tavrin::ctl {
namespace {

namespace td = tavrin::display;
namespace se = tavrin::display::session_entry;

using Bytes = std::vector<std::uint8_t>;

// The first test must come first: it keeps the subtraction from wrapping below zero. In 100 bytes,
// 12 bytes at 90 fail because only 10 are left, and a position of 120 fails before 100 - 120 is
// worked out. Comparing at + size instead could overflow for a large at.
bool fits(const Bytes& bytes, std::uint64_t at, std::size_t size) {
  return at <= bytes.size() && size <= bytes.size() - at;
}

// Only the end is stripped; blanks and zeros inside a name stay. A field made up of nothing but
// fill gives an empty string.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string ascii_field(const std::uint8_t* field, std::size_t width) {
  return trimmed(std::string(reinterpret_cast<const char*>(field), width));
}

std::string ebcdic_field(const std::uint8_t* field, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < width; ++i) {
    // A zero byte counts as a blank and bypasses the code page, so zero fill at the end is trimmed
    // like blank fill.
    text.push_back(static_cast<char>(field[i] == 0 ? ' ' : codepage::to_host(field[i])));
  }
  return trimmed(text);
}

std::string hex_field(const std::uint8_t* field, std::size_t width) {
  std::string text;
  // Two digits and the terminating zero that snprintf writes.
  char pair[3];
  for (std::size_t i = 0; i < width; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", field[i]);
    text += pair;
  }
  return text;
}

// The low half comes first: halves of 5 and 1 give 5 + 4294967296 = 4294967301. The high half is
// widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t host64(const std::uint8_t* field) {
  return get_host32(field) | (std::uint64_t{get_host32(field + 4)} << 32);
}

// N is taken from the array itself, so the check always fits the table passed in. A value beyond
// it is shown as its number: a session state of 4, with four names in the table, gives "(4)".
template <std::size_t N>
std::string named(unsigned value, const char* const (&names)[N]) {
  return value < N ? names[value] : "(" + std::to_string(value) + ")";
}

// Walks count entries from at, each reached by the length of the one before; an entry whose
// fixed_size bytes do not lie inside the section, or whose length is zero, ends the walk and
// marks the section cut short.
void walk(const Bytes& bytes, std::uint64_t at, std::uint32_t count, std::size_t fixed_size,
          bool& cut_short, const std::function<void(std::size_t)>& read) {
  // The position is 64 bits wide and each length at most 32, so adding up the lengths cannot wrap
  // round to an earlier place in the section. With a count of zero the start position is never
  // looked at.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!fits(bytes, at, fixed_size)) {
      cut_short = true;
      return;
    }
    read(static_cast<std::size_t>(at));
    const std::uint32_t length = get_host32(bytes.data() + at + td::entry::kLength);
    // A zero length would leave the position where it is and read the same entry again until the
    // count ran out. In the last entry nothing more was due anyway.
    if (length == 0) {
      cut_short = i + 1 < count;
      return;
    }
    at += length;
  }
}

// Reads at fixed offsets from e without checks, so the caller must have made sure of kShortSize
// bytes, and of kLongSize bytes when long_form is true.
SessionRow session_row(const std::uint8_t* e, bool long_form) {
  static const char* const kAssignors[] = {"partner", "here"};
  static const char* const kTypes[] = {"SSCP-PU", "SSCP-LU", "LU-LU"};
  // The value is the index, so the first element has to stay to keep "binding" at 1; its text
  // matches what named() gives for an unknown number.
  static const char* const kStates[] = {"(0)", "binding", "active", "unbinding"};
  static const char* const kPacing[] = {"fixed", "adaptive"};
  SessionRow row;
  row.long_form = long_form;
  row.session_id = hex_field(e + se::kSessionId, se::kSessionIdWidth);
  row.conversation_id = get_host32(e + se::kConversationId);
  row.lu_alias = ascii_field(e + se::kLuAlias, se::kLuAliasWidth);
  row.partner_lu_alias = ascii_field(e + se::kPartnerLuAlias, se::kPartnerLuAliasWidth);
  row.mode_name = ebcdic_field(e + se::kModeName, se::kModeNameWidth);
  row.send_ru_size = get_host16(e + se::kSendRuSize);
  row.receive_ru_size = get_host16(e + se::kReceiveRuSize);
  row.send_pacing = e[se::kSendPacing];
  row.receive_pacing = e[se::kReceivePacing];
  row.link_name = ebcdic_field(e + se::kLinkName, se::kLinkNameWidth);
  row.destination_address = e[se::kDestinationAddress];
  row.origin_address = e[se::kOriginAddress];
  row.address_assignor = named(e[se::kAddressAssignor], kAssignors);
  row.session_type = named(e[se::kSessionType], kTypes);
  row.session_state = named(e[se::kSessionState], kStates);
  row.pcid = hex_field(e + se::kPcid, se::kPcidWidth);
  // The length comes from the entry, so it is held to the width of the field; a larger value would
  // read on into the fields behind it.
  const std::size_t cp_length = std::min<std::size_t>(e[se::kPcidCpNameLength], se::kPcidCpNameWidth);
  row.pcid_cp_name = ebcdic_field(e + se::kPcidCpName, cp_length);
  row.session_correlator = hex_field(e + se::kSessionCorrelator, se::kSessionCorrelatorWidth);
  row.fq_lu_name = ebcdic_field(e + se::kFqLuName, se::kFqLuNameWidth);
  row.fq_partner_lu_name = ebcdic_field(e + se::kFqPartnerLuName, se::kFqPartnerLuNameWidth);
  row.fm_profile = e[se::kFmProfile];
  // A short entry may end right here at the end of the section, so the counters must not be
  // touched; they keep their initial values.
  if (!long_form) return row;
  row.pacing_type = named(e[se::kPacingType], kPacing);
  row.data_bytes_sent = host64(e + se::kDataBytesSent);
  row.data_bytes_received = host64(e + se::kDataBytesReceived);
  row.data_rus_sent = host64(e + se::kDataRusSent);
  row.data_rus_received = host64(e + se::kDataRusReceived);
  row.control_rus_sent = host64(e + se::kControlRusSent);
  row.control_rus_received = host64(e + se::kControlRusReceived);
  return row;
}

void decode_lus(const Bytes& b, std::uint64_t first, DecodedSection& out) {
  namespace le = td::lu_entry;
  namespace pe = td::partner_lu_entry;
  namespace me = td::mode_entry;
  walk(b, first, out.entry_count, le::kFixedSize, out.cut_short, [&](std::size_t lu) {
    LuRow row;
    row.lu_alias = ascii_field(b.data() + lu + le::kLuAlias, le::kLuAliasWidth);
    // The offset counts from the offset field itself, not from the start of the entry or section:
    // a field at 48 that holds 20 puts the first partner at 68. The modes of a partner are found
    // the same way. The sum is made in 64 bits and checked by walk before anything is read there.
    const std::uint64_t partners =
        std::uint64_t{lu} + le::kFirstPartnerOffset + get_host32(b.data() + lu + le::kFirstPartnerOffset);
    walk(b, partners, get_host16(b.data() + lu + le::kPartnerCount), pe::kFixedSize,
         out.cut_short, [&](std::size_t p) {
           PartnerRow partner;
           partner.partner_lu_alias =
               ascii_field(b.data() + p + pe::kPartnerLuAlias, pe::kPartnerLuAliasWidth);
           const std::uint64_t modes =
               std::uint64_t{p} + pe::kFirstModeOffset + get_host32(b.data() + p + pe::kFirstModeOffset);
           walk(b, modes, get_host16(b.data() + p + pe::kModeCount), me::kFixedSize,
                out.cut_short, [&](std::size_t m) {
                  partner.modes.push_back(
                      ebcdic_field(b.data() + m + me::kModeName, me::kModeNameWidth));
                });
           row.partners.push_back(std::move(partner));
         });
    // Added after the inner walk whether or not that ended early, so an LU keeps the partners read
    // so far. The outer walk then goes on by the LU's own length, unaffected by where its partners
    // lie.
    out.lus.push_back(std::move(row));
  });
}

}  // namespace

DecodedSection decode_section(unsigned number, const Bytes& b) {
  DecodedSection out;
  out.number = number;
  // The node section is one fixed block without header or entries, so it is dealt with before any
  // header is read, and its entry_count stays 0.
  if (number == td::kSectionNode) {
    namespace ns = td::node_section;
    if (!fits(b, 0, ns::kSize)) {
      out.cut_short = true;
      return out;
    }
    out.node.network_id = ebcdic_field(b.data() + ns::kNetworkId, ns::kNetworkIdWidth);
    out.node.node_name = ebcdic_field(b.data() + ns::kNodeName, ns::kNodeNameWidth);
    return out;
  }
  const bool x25 = number == td::kSectionX25Links;
  const std::size_t header_size = x25 ? td::x25_section_header::kSize : td::section_header::kSize;
  if (!fits(b, 0, header_size)) {
    out.cut_short = true;
    return out;
  }
  const std::uint64_t first = get_host32(b.data() + td::section_header::kFirstEntryOffset);
  // The count is what the header claims; the lists may hold fewer rows. The X.25 header has its
  // own size and its own place for the count, while the first entry offset above is read from the
  // same place for both.
  out.entry_count = get_host16(
      b.data() + (x25 ? td::x25_section_header::kEntryCount : td::section_header::kEntryCount));

  switch (number) {
    case td::kSectionLus: decode_lus(b, first, out); break;
    case td::kSectionSessions:
      // Only the short size is demanded here, as a short entry at the end of the section need not
      // have kLongSize bytes behind it. The form is chosen for each entry from its own length, so
      // both forms may be mixed.
      walk(b, first, out.entry_count, se::kShortSize, out.cut_short, [&](std::size_t e) {
        // A long entry whose counters lie outside the bytes is shown in its short form.
        bool long_form = get_host32(b.data() + e + se::kLength) >= se::kLongSize;
        if (long_form && !fits(b, e, se::kLongSize)) {
          long_form = false;
          out.cut_short = true;
        }
        out.sessions.push_back(session_row(b.data() + e, long_form));
      });
      break;
    case td::kSectionLinks: {
      namespace le = td::link_entry;
      walk(b, first, out.entry_count, le::kFixedSize, out.cut_short, [&](std::size_t e) {
        const std::uint8_t* p = b.data() + e;
        // Any state other than kStateActive reads as "inactive"; unlike the X.25 states below, its
        // number is not shown.
        out.links.push_back({ebcdic_field(p + le::kLinkName, le::kLinkNameWidth),
                             ebcdic_field(p + le::kAdjacentNodeName, le::kAdjacentNodeNameWidth),
                             p[le::kState] == le::kStateActive ? "active" : "inactive"});
      });
      break;
    }
    case td::kSectionX25Links: {
      namespace xe = td::x25_link_entry;
      static const char* const kKinds[] = {"leased", "answer", "call-out"};
      static const char* const kStates[] = {"disconnected", "connected", "adapter failed",
                                            "connect failed"};
      walk(b, first, out.entry_count, xe::kFixedSize, out.cut_short, [&](std::size_t e) {
        const std::uint8_t* p = b.data() + e;
        out.x25_links.push_back({ebcdic_field(p + xe::kLinkName, xe::kLinkNameWidth),
                                 named(p[xe::kKind], kKinds), named(p[xe::kState], kStates)});
      });
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace tavrin::ctl
