// The DISPLAY sections a node lays out for one sample state, recorded as bytes. tavrinctl's tests
// read them back with its decoder, and the node's display tests check that the section builder
// still lays the sample state out as exactly these bytes: a layout changed on either side fails a
// test, and neither side's tests include the other's code.
//
// The sample state: network NET1, node NODEA at the display level of today (the older level for
// kOlderNodeSessionSection); LU NODEA with partners ENLU (modes #INTER and #BATCH) and NODEC (no
// mode), and LU SECOND with none; one active session C5BAD384988BAA27 of conversation 7, NODEA
// to ENLU on #INTER over LINKAE, bound here, send and receive RU sizes 32768 and 1024, pacing 8
// and 4, PCID CP and LU names NET1.NODEA, partner NET1.ENLU, 0x123456789 data bytes sent, 25
// received, 1 RU sent and 2 received; link LINKAE to NET1.ENLU active and LINKAC to NET1.NODEC
// inactive; X.25 link X25LINE, a call-out link whose connect failed (kind 2, state 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::test::display_samples {

// Two hex digits a byte, upper case; the fixtures below are well formed.
inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return bytes;
}

// Section 0, the node (18 bytes).
inline const std::vector<std::uint8_t> kNodeSection = hex_bytes(
    "0000D5C5E3F140404040D5D6C4C5C1404040");

// Section 1, the LUs with their partners and modes (118 bytes).
inline const std::vector<std::uint8_t> kLuSection = hex_bytes(
    "060000000200560000001600000000000000000000004E4F4445412020200200"
    "2A0000000E000000454E4C552020202002000C0000007BC9D5E3C5D940400C00"
    "00007BC2C1E3C3C84040120000000E0000004E4F44454320202000001A000000"
    "1600000000000000000000005345434F4E4420200000");

// Section 4, the sessions, as a node of today lays them out (190 bytes).
inline const std::vector<std::uint8_t> kSessionSection = hex_bytes(
    "060000000100B800000000000000C5BAD384988BAA27070000004E4F44454120"
    "2020454E4C55202020207BC9D5E3C5D94040008000040804D3C9D5D2C1C54040"
    "40404040000001020200C5BAD384988BAA270AD5C5E3F14BD5D6C4C5C1404040"
    "40404040C5BAD384D5C5E3F14BD5D6C4C5C140404040404040D5C5E3F14BC5D5"
    "D3E4404040404040404013000000896745230100000019000000000000000100"
    "000000000000020000000000000000000000000000000000000000000000");

// Section 4 as a node of the older kind lays it out (140 bytes).
inline const std::vector<std::uint8_t> kOlderNodeSessionSection = hex_bytes(
    "0600000001008600000000000000C5BAD384988BAA27070000004E4F44454120"
    "2020454E4C55202020207BC9D5E3C5D94040008000040804D3C9D5D2C1C54040"
    "4040404000000102020000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000");

// Section 5, the links (178 bytes).
inline const std::vector<std::uint8_t> kLinkSection = hex_bytes(
    "06000000020056000000D3C9D5D2C1C540404040404000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000D5C5E3F14BC5D5D3E440404040404040400156000000"
    "D3C9D5D2C1C34040404040400000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "D5C5E3F14BD5D6C4C5C34040404040404000");

// Section 8, the X.25 links (85 bytes).
inline const std::vector<std::uint8_t> kX25Section = hex_bytes(
    "08000000000001004D000000E7F2F5D3C9D5C540000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000203");
}  // namespace tavrin::test::display_samples
