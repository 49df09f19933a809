#include "names/fq_lu_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// A literal is checked while compiling; these are constant expressions.
static_assert(FqLuName("NET1.NODEA").network_id() == "NET1");
static_assert(FqLuName("NET1.NODEA").lu_name() == "NODEA");
static_assert(FqLuName().empty());

TEST(FqLuName, ParsesWhatTheNamingRulesAllowAndNothingElse) {
  struct Case {
    const char* text;
    const char* network_id;  // nullptr: not a name
    const char* lu_name;
  };
  const Case cases[] = {
      {"NET1.NODEA", "NET1", "NODEA"},
      {"A.B", "A", "B"},
      {"NETWORK8.LUNAME08", "NETWORK8", "LUNAME08"},
      {"$#@.@#$", "$#@", "@#$"},
      {"1NET.9LU", "1NET", "9LU"},  // a digit may come first
      {"", nullptr, nullptr},
      {"NET1", nullptr, nullptr},          // no network ID
      {".NODEA", nullptr, nullptr},
      {"NET1.", nullptr, nullptr},
      {"NETWORK89.LU", nullptr, nullptr},  // 9 characters
      {"NET.LUNAME089", nullptr, nullptr},
      {"net1.NODEA", nullptr, nullptr},    // no lower case
      {"NET1.nodea", nullptr, nullptr},
      {"NET1.NO DEA", nullptr, nullptr},
      {"NET1.NODEA ", nullptr, nullptr},   // nothing trimmed
      {" NET1.NODEA", nullptr, nullptr},
      {"NET1.NODE.A", nullptr, nullptr},   // one period only
      {"NET1..NODEA", nullptr, nullptr},
      {"NET-1.NODEA", nullptr, nullptr},
      {"NET1.NOD\xC1", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto name = FqLuName::parse(c.text);
    if (c.network_id == nullptr) {
      EXPECT_FALSE(name.has_value());
      continue;
    }
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->network_id(), c.network_id);
    EXPECT_EQ(name->lu_name(), c.lu_name);
    EXPECT_EQ(name->text(), c.text);  // printed as it was read
    EXPECT_EQ(FqLuName::parse(name->text()), name);
    EXPECT_EQ(FqLuName::of(c.network_id, c.lu_name), name);
  }
  // A name with an embedded NUL is not taken for its first part.
  EXPECT_FALSE(FqLuName::parse(std::string_view("NET1.NO\0DEA", 11)).has_value());
}

TEST(FqLuName, IsMadeOfTwoPartsOnlyWhenBothAreSnaNames) {
  EXPECT_FALSE(FqLuName::of("", "NODEA").has_value());
  EXPECT_FALSE(FqLuName::of("NET1", "").has_value());
  EXPECT_FALSE(FqLuName::of("NET1.X", "NODEA").has_value());
  EXPECT_FALSE(FqLuName::of("NET1", "NODE.A").has_value());
  EXPECT_FALSE(FqLuName::of("NET1", "nodea").has_value());
  EXPECT_EQ(FqLuName::of("NET1", "NODEA"), FqLuName("NET1.NODEA"));
}

TEST(FqLuName, AnEmptyNameIsNoNameAndPrintsAsNothing) {
  const FqLuName none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.text(), "");
  EXPECT_EQ(none.network_id(), "");
  EXPECT_EQ(none.lu_name(), "");
  EXPECT_NE(none, FqLuName("NET1.NODEA"));
  EXPECT_LT(none, FqLuName("A.A"));
}

TEST(FqLuName, ComparesExactlyAndOrdersAsItsText) {
  EXPECT_EQ(FqLuName("NET1.NODEA"), FqLuName::parse("NET1.NODEA"));
  EXPECT_NE(FqLuName("NET1.NODEA"), FqLuName("NET1.NODEB"));
  EXPECT_NE(FqLuName("NET1.NODEA"), FqLuName("NET2.NODEA"));
  // The parts do not run into each other: "NE.T1A" is not "NET.1A".
  EXPECT_NE(FqLuName("NE.T1A"), FqLuName("NET.1A"));
  EXPECT_TRUE(FqLuName("NET1.NODEA") == "NET1.NODEA");
  EXPECT_FALSE(FqLuName("NET1.NODEA") == "NET1.NODEB");

  // Sorted as the written texts sort, the period included: '#' and '$' sort before it.
  const std::vector<std::string> texts = {"NET1.B", "NET.A", "NET#.A", "NET1.A", "NE.ZZ",
                                          "NET$.A", "NET1.AB", "NET1.$", "A.A", "NET10.A"};
  std::vector<std::string> by_text = texts;
  std::sort(by_text.begin(), by_text.end());
  std::vector<FqLuName> names;
  for (const auto& text : texts) names.push_back(*FqLuName::parse(text));
  std::sort(names.begin(), names.end());
  std::vector<std::string> by_name;
  for (const auto& name : names) by_name.push_back(name.text());
  EXPECT_EQ(by_name, by_text);
}

TEST(SnaName, AllowsOneToEightOfTheNameCharacters) {
  for (const char* good : {"A", "NODEA", "#INTER", "$@#", "12345678", "ABCDEFGH"}) {
    EXPECT_TRUE(is_sna_name(good)) << good;
  }
  for (const char* bad : {"", "ABCDEFGHI", "nodea", "NODE A", "NODE.A", "NODE-A", "\xC1"}) {
    EXPECT_FALSE(is_sna_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrin
