// DISPLAY data as a node lays it out, for LINKCTRL's tests: section 1 (LUs, partners, modes) and
// section 5 (links) built from names, and the DISPLAY answer that places a section in the
// program's buffer.
//
// Every entry is longer than the fields LINKCTRL reads, and the first entry and each list of
// sub-entries start further on than their fixed fields end, so a reader that steps by the fixed
// sizes, or counts a sub-entry offset from the entry's start, reads the wrong names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavrin/blocks/display.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/lu_entries.h"
#include "tavrin/display/section_header.h"
#include "tavrin_fake.h"

namespace linkctrl::test {

struct Partner {
  std::string alias;
  std::vector<std::string> modes;
};
struct Lu {
  std::string alias;
  std::vector<Partner> partners;
};

inline constexpr std::size_t kFirstEntry = 10;    // section start to its first entry
inline constexpr std::size_t kLuHead = 32;        // LU entry start to its first partner entry
inline constexpr std::size_t kPartnerHead = 24;   // partner entry start to its first mode entry
inline constexpr std::size_t kModeLength = 16;
inline constexpr std::size_t kLinkLength = 88;

inline void put32(fake::Bytes& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  tavrin::put_host32(bytes.data() + at, value);
}
inline void put16(fake::Bytes& bytes, std::size_t at, std::uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  tavrin::put_host16(bytes.data() + at, value);
}
inline void put(fake::Bytes& bytes, std::size_t at, const fake::Bytes& field) {
  if (bytes.size() < at + field.size()) bytes.resize(at + field.size());
  std::copy(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

inline fake::Bytes section_header(std::size_t count) {
  fake::Bytes bytes(kFirstEntry, 0xEE);
  put32(bytes, tavrin::display::section_header::kFirstEntryOffset, kFirstEntry);
  put16(bytes, tavrin::display::section_header::kEntryCount, static_cast<std::uint16_t>(count));
  return bytes;
}

inline fake::Bytes partner_entry(const Partner& partner) {
  namespace field = tavrin::display::partner_lu_entry;
  fake::Bytes bytes(kPartnerHead, 0xEE);
  put32(bytes, field::kFirstModeOffset, kPartnerHead - field::kFirstModeOffset);
  put(bytes, field::kPartnerLuAlias, fake::ascii(partner.alias, 8));
  put16(bytes, field::kModeCount, static_cast<std::uint16_t>(partner.modes.size()));
  for (const std::string& mode : partner.modes) {
    fake::Bytes entry(kModeLength, 0xEE);
    put32(entry, tavrin::display::mode_entry::kLength, kModeLength);
    put(entry, tavrin::display::mode_entry::kModeName, fake::ebcdic(mode, 8));
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  put32(bytes, field::kLength, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

inline fake::Bytes lu_entry(const Lu& lu) {
  namespace field = tavrin::display::lu_entry;
  fake::Bytes bytes(kLuHead, 0xEE);
  put32(bytes, field::kFirstPartnerOffset, kLuHead - field::kFirstPartnerOffset);
  put(bytes, field::kLuAlias, fake::ascii(lu.alias, 8));
  put16(bytes, field::kPartnerCount, static_cast<std::uint16_t>(lu.partners.size()));
  for (const Partner& partner : lu.partners) {
    const fake::Bytes entry = partner_entry(partner);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  put32(bytes, field::kLength, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

inline fake::Bytes lu_section(const std::vector<Lu>& lus) {
  fake::Bytes bytes = section_header(lus.size());
  for (const Lu& lu : lus) {
    const fake::Bytes entry = lu_entry(lu);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

// A link name field: the 8-byte name and four blanks, EBCDIC.
inline fake::Bytes link_name_field(const std::string& name) {
  fake::Bytes field = fake::ebcdic(name, 8);
  field.insert(field.end(), 4, 0x40);
  return field;
}

inline fake::Bytes link_section(const std::vector<std::string>& links) {
  namespace field = tavrin::display::link_entry;
  fake::Bytes bytes = section_header(links.size());
  for (const std::string& link : links) {
    fake::Bytes entry(kLinkLength, 0xEE);
    put32(entry, field::kLength, kLinkLength);
    put(entry, field::kLinkName, link_name_field(link));
    put(entry, field::kAdjacentNodeName, fake::ebcdic("NET1.ADJ", field::kAdjacentNodeNameWidth));
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

// Where a section lies in the buffer when the tests do not say otherwise.
inline constexpr std::size_t kSectionAt = 20;

// The DISPLAY answer that places the section at data offset at and points section n's pointer at
// it (in the 44-byte layout).
inline fake::VerbAnswer display_answer(unsigned n, const fake::Bytes& section,
                                       std::size_t at = kSectionAt) {
  fake::Bytes data(at, 0);
  data.insert(data.end(), section.begin(), section.end());
  return fake::VerbAnswer().data(data).pointer_into_data(
      tavrin::display::section_pointer(tavrin::display::kOldInitialSectionLength, n), at);
}

}  // namespace linkctrl::test
