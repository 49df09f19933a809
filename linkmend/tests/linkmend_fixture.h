// What LINKMEND's unit tests share: a fresh fake for each test, DosSleep observed in place of
// waiting, and section 8 data as the node would list it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrin/byte_order.h"
#include "tavrin/display/x25_link_entry.h"
#include "tavrin/display/x25_section_header.h"
#include "tavrin_fake.h"
#include "zolvane/datetime.h"

namespace linkmend::test {

inline std::vector<std::uint32_t>& sleeps() {
  static std::vector<std::uint32_t> observed;
  return observed;
}

class LinkmendTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    sleeps().clear();
    zolvane::set_sleep_observer(
        [](std::uint32_t milliseconds) { sleeps().push_back(milliseconds); });
  }
  void TearDown() override { zolvane::set_sleep_observer(nullptr); }
};

struct X25Link {
  std::string name;  // blank-filled to 8
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
};

inline constexpr std::size_t kEntrySize = 80;

// Section 8: its header, then the entries one after another, kEntrySize bytes each.
inline fake::Bytes x25_section(const std::vector<X25Link>& links) {
  namespace header = tavrin::display::x25_section_header;
  namespace entry = tavrin::display::x25_link_entry;
  fake::Bytes bytes(header::kSize + links.size() * kEntrySize, 0);
  tavrin::put_host32(bytes.data() + header::kFirstEntryOffset, header::kSize);
  tavrin::put_host16(bytes.data() + header::kEntryCount, static_cast<std::uint16_t>(links.size()));
  std::uint8_t* at = bytes.data() + header::kSize;
  for (const X25Link& link : links) {
    tavrin::put_host32(at + entry::kLength, kEntrySize);
    const fake::Bytes name = fake::ebcdic(link.name, entry::kLinkNameWidth);
    std::copy(name.begin(), name.end(), at + entry::kLinkName);
    at[entry::kKind] = link.kind;
    at[entry::kState] = link.state;
    at += kEntrySize;
  }
  return bytes;
}

}  // namespace linkmend::test
