// The walk of DISPLAY section 8: the last failed link wins, low halves of the 4-byte offsets, and
// a section that leaves the data it was received in counts as missing.

#include "x25_section.h"

#include <gtest/gtest.h>

#include "linkmend_fixture.h"

namespace linkmend {
namespace {

namespace header = tavrin::display::x25_section_header;
namespace entry = tavrin::display::x25_link_entry;
using test::X25Link;

// Checks last_failed_link directly on byte arrays, with no fake node involved. Each test builds a
// well-formed section with x25_section, may damage or patch fields in it, and compares the link
// returned. Names are compared as raw EBCDIC bytes held in strings, so both sides must have the
// full field width.
std::string name_of(const LinkToRecover& link) {
  return std::string(link.name.begin(), link.name.end());
}

// Fills the name with blanks to the field width; a bare "X25C" would not equal the eight bytes of
// a listed name.
std::string ebcdic_name(std::string_view name) {
  const fake::Bytes bytes = fake::ebcdic(name, entry::kLinkNameWidth);
  return std::string(bytes.begin(), bytes.end());
}

TEST(LastFailedLink, TakesTheLastEntryInStateTwoOrThree) {
  struct Case {
    const char* what;
    std::vector<X25Link> links;
    std::optional<std::pair<std::string, std::uint8_t>> expected;  // name, kind
  };
  // States just outside 2 and 3 and the extremes 0 and 255 must not match. Kind 7 comes back as 7:
  // the walk passes the kind on unchecked.
  const std::vector<Case> cases = {
      {"states 1, 3, 2: the third",
       {{"X25A", 0, 1}, {"X25B", 1, 3}, {"X25C", 2, 2}},
       std::pair{std::string("X25C"), std::uint8_t{2}}},
      {"states 3, 1: the first",
       {{"X25B", 7, 3}, {"X25C", 2, 1}},
       std::pair{std::string("X25B"), std::uint8_t{7}}},
      {"states 0, 1, 4, 255: none", {{"A", 0, 0}, {"B", 0, 1}, {"C", 0, 4}, {"D", 0, 255}}, {}},
      {"no entries", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fake::Bytes data = test::x25_section(c.links);
    const auto found = last_failed_link(data.data(), data.size(), 0);
    // Stops the test on a mismatch, so expected is not dereferenced below when it is empty.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(name_of(*found), ebcdic_name(c.expected->first));
      EXPECT_EQ(found->kind, c.expected->second);
    }
  }
}

TEST(LastFailedLink, ReadsTheLowHalvesOfTheFirstEntryOffsetAndTheLengths) {
  fake::Bytes data = test::x25_section({{"ONE", 0, 1}, {"TWO", 2, 2}});
  // High halves that a 4-byte reading would follow out of the data.
  tavrin::put_host32(data.data() + header::kFirstEntryOffset, 0x00070000u | header::kSize);
  // The length now reads 0x00090050 in full, but its low half is still 80, so the walk steps to
  // TWO right behind ONE.
  tavrin::put_host32(data.data() + header::kSize + entry::kLength,
                     0x00090000u | test::kEntrySize);
  const auto found = last_failed_link(data.data(), data.size(), 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(name_of(*found), ebcdic_name("TWO"));
}

TEST(LastFailedLink, ASectionOutsideTheDataIsMissing) {
  // Both entries have failed, so every case below loses a link that would otherwise be found, even
  // where the first entry is still readable.
  const fake::Bytes good = test::x25_section({{"ONE", 0, 2}, {"TWO", 0, 3}});
  struct Case {
    const char* what;
    fake::Bytes data;
    std::size_t section;
  };
  fake::Bytes count_too_high = good;
  // After two entries the walk stands exactly at the end of the data, with no bytes left for a
  // third.
  tavrin::put_host16(count_too_high.data() + header::kEntryCount, 3);
  fake::Bytes entry_cut = good;
  entry_cut.resize(good.size() - 4);  // the second entry's state byte is outside
  fake::Bytes first_outside = good;
  tavrin::put_host16(first_outside.data() + header::kFirstEntryOffset, 0xFFF0);
  fake::Bytes length_outside = good;
  // The first entry is whole and failed, but its length of 65535 puts the second far past the end.
  tavrin::put_host16(length_outside.data() + header::kSize + entry::kLength, 0xFFFF);
  const std::vector<Case> cases = {
      {"the header does not fit", good, good.size() - 4},
      {"the section starts past the data", good, good.size() + 100},
      {"more entries counted than received", count_too_high, 0},
      {"the last entry is cut short", entry_cut, 0},
      {"the first entry lies outside", first_outside, 0},
      {"an entry length leads outside", length_outside, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(last_failed_link(c.data.data(), c.data.size(), c.section).has_value());
  }
  // The undamaged section does yield a link, so the rejections above come from the damage.
  EXPECT_TRUE(last_failed_link(good.data(), good.size(), 0).has_value());
}

}  // namespace
}  // namespace linkmend
