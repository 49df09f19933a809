// DISPLAY on real nodes: the sections of the demo network's NODEA as display_probe reads them
// through both entries, after HUBWATCH made a session to ENLU, and the codes of each level.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/lu_entries.h"
#include "tavrin/display/node_section.h"
#include "tavrin/display/section_header.h"
#include "tavrin/display/session_entry.h"
#include "tavrin/display/x25_link_entry.h"
#include "tavrin/display/x25_section_header.h"
#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

namespace td = tavrin::display;
namespace se = tavrin::display::session_entry;

// One run of display_probe, parsed from its printed text by probe(). Sections are kept as offsets
// into data, not as addresses, so a Probe can be copied or returned; a pointer from section()
// lasts as long as this object and its data do.
struct Probe {
  std::string codes;                                  // "PPPP SSSSSSSS"
  // Keyed by section number. A number the program printed no line for is absent, and at() then
  // throws; a printed pointer without a usable offset is present as nullopt.
  std::map<unsigned, std::optional<std::size_t>> pointers;
  std::vector<std::uint8_t> data;

  // With pointers[5] holding 120, this gives the address of data[120]. Tests assert the result is
  // not null before they read through it.
  const std::uint8_t* section(unsigned i) const {
    const auto& p = pointers.at(i);
    return p ? data.data() + *p : nullptr;
  }
  // Converts exactly width bytes and keeps the padding, so expected values are written with their
  // trailing blanks, such as "NODEA   " for a width of 8.
  std::string ebcdic(const std::uint8_t* at, std::size_t width) const {
    std::string text;
    for (std::size_t i = 0; i < width; ++i) text += static_cast<char>(codepage::to_host(at[i]));
    return text;
  }
};

// Runs display_probe beside NODEA and picks out the lines it knows by their prefix, ignoring the
// rest. A nonzero exit is recorded as a failure but parsing goes on, since ASSERT cannot be used
// in a function that returns a value.
Probe probe(const TestNetwork& net, const std::vector<std::string>& args) {
  const RunResult r = net.run("NODEA", "display_probe", args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Probe p;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("rc ", 0) == 0) p.codes = line.substr(3);
    if (line.rfind("pointer ", 0) == 0) {
      unsigned i = 0;
      // The scan width of 31 leaves room for the terminating zero in these 32 bytes.
      char where[32] = {};
      std::sscanf(line.c_str(), "pointer %u %31s", &i, where);
      const std::string w = where;
      // "null" and "other" both become nullopt, so the tests see them alike. Anything else has to
      // be a decimal offset, or stoul throws.
      p.pointers[i] = w == "null" || w == "other" ? std::nullopt
                                                   : std::optional<std::size_t>(std::stoul(w));
    }
    if (line.rfind("data ", 0) == 0) {
      // Starts past "data " and takes two hex digits at a time: "data 0A1F" gives 0x0A at i=5 and
      // 0x1F at i=7. An odd last digit is dropped.
      for (std::size_t i = 5; i + 1 < line.size(); i += 2) {
        p.data.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
      }
    }
  }
  // Pads with zeros after the printed bytes, so that a field read beyond them, but within this
  // size, yields zero instead of running off the vector.
  p.data.resize(65530, 0);
  return p;
}

// For fields held in the host's own character set, such as the LU aliases; names that travel in
// EBCDIC go through Probe::ebcdic instead.
std::string ascii(const std::uint8_t* at, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(at), width);
}

// With LINKAE (NODEA-ENLU) of either kind: TCP, as the demo has it, or hpr-ip.
class DisplayOverEachLinkKind : public testing::TestWithParam<LinkKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, DisplayOverEachLinkKind,
                         testing::Values(LinkKind::kTcp, LinkKind::kHprIp),
                         [](const testing::TestParamInfo<LinkKind>& info) {
                           return std::string(kind_name(info.param));
                         });

TEST_P(DisplayOverEachLinkKind, DemoNodeSectionsFromLiveState) {
  // NODEA waits 1 s (not 5) for its link to NODEC, whose node is not started.
  TestNetwork net(with_link_kind(demo_network_text() + timings("NODEA", "link_wait = \"1s\"\n"),
                                 GetParam()),
                  {"NODEA", "ENLU"});
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log", "link LINKAE to ENLU active"));
  // HUBWATCH reads NODEA's links and asks ENLU's RDSPSRVR: a session NODEA-ENLU on LINKAE
  // carries its request. (What HUBWATCH shows is its own end-to-end tests'.)
  net.run("NODEA", "HUBWATCH");

  const Probe p = probe(net, {"acsmgt", "52", "0,1,4,5,8"});
  ASSERT_EQ(p.codes, "0000 00000000");
  for (unsigned i : {2u, 3u, 6u, 7u, 9u, 17u}) EXPECT_FALSE(p.pointers.at(i)) << i;

  const std::uint8_t* node = p.section(0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(p.ebcdic(node + td::node_section::kNetworkId, 8), "NET1    ");
  EXPECT_EQ(p.ebcdic(node + td::node_section::kNodeName, 8), "NODEA   ");

  const std::uint8_t* lus = p.section(1);
  ASSERT_NE(lus, nullptr);
  ASSERT_EQ(get_host16(lus + td::section_header::kEntryCount), 1);
  const std::uint8_t* lu = lus + get_host32(lus + td::section_header::kFirstEntryOffset);
  EXPECT_EQ(ascii(lu + td::lu_entry::kLuAlias, 8), "NODEA   ");
  ASSERT_EQ(get_host16(lu + td::lu_entry::kPartnerCount), 3);
  const std::uint8_t* partner = lu + 4 + get_host32(lu + td::lu_entry::kFirstPartnerOffset);
  for (const char* alias : {"ENLU    ", "FILESVR ", "NODEC   "}) {
    EXPECT_EQ(ascii(partner + td::partner_lu_entry::kPartnerLuAlias, 8), alias);
    ASSERT_EQ(get_host16(partner + td::partner_lu_entry::kModeCount), 1);
    const std::uint8_t* mode =
        partner + 4 + get_host32(partner + td::partner_lu_entry::kFirstModeOffset);
    EXPECT_EQ(p.ebcdic(mode + td::mode_entry::kModeName, 8), "#INTER  ");
    partner += get_host32(partner + td::partner_lu_entry::kLength);
  }

  const std::uint8_t* links = p.section(5);
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(get_host16(links + td::section_header::kEntryCount), 2);
  const std::uint8_t* link = links + get_host16(links + td::section_header::kFirstEntryOffset);
  EXPECT_EQ(p.ebcdic(link + td::link_entry::kLinkName, 12), "LINKAE      ");
  EXPECT_EQ(p.ebcdic(link + td::link_entry::kAdjacentNodeName, 17), "NET1.ENLU        ");
  EXPECT_EQ(link[td::link_entry::kState], td::link_entry::kStateActive);
  const std::uint8_t* linkae = link;
  link += get_host16(link + td::link_entry::kLength);
  EXPECT_EQ(p.ebcdic(link + td::link_entry::kLinkName, 12), "LINKAC      ");
  EXPECT_EQ(p.ebcdic(link + td::link_entry::kAdjacentNodeName, 17), "NET1.NODEC       ");
  EXPECT_EQ(link[td::link_entry::kState], td::link_entry::kStateInactive);

  const std::uint8_t* sessions = p.section(4);
  ASSERT_NE(sessions, nullptr);
  ASSERT_GE(get_host16(sessions + td::section_header::kEntryCount), 1);
  const std::uint8_t* s = sessions + get_host16(sessions + td::section_header::kFirstEntryOffset);
  EXPECT_EQ(get_host32(s + se::kLength), se::kLongSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + se::kLinkName), 12),
            std::string(reinterpret_cast<const char*>(linkae + td::link_entry::kLinkName), 12));
  EXPECT_EQ(ascii(s + se::kLuAlias, 8), "NODEA   ");
  EXPECT_EQ(p.ebcdic(s + se::kFqLuName, 17), "NET1.NODEA       ");
  EXPECT_EQ(p.ebcdic(s + se::kFqPartnerLuName, 17), "NET1.ENLU        ");
  EXPECT_EQ(s[se::kSessionType], se::kTypeLuLu);
  EXPECT_EQ(s[se::kSessionState], se::kStateActive);
  EXPECT_GT(get_host32(s + se::kDataBytesSent), 0u);
  EXPECT_GT(get_host32(s + se::kDataRusSent), 0u);

  const std::uint8_t* x25 = p.section(8);
  ASSERT_NE(x25, nullptr);
  EXPECT_EQ(get_host16(x25 + td::x25_section_header::kFirstEntryOffset),
            td::x25_section_header::kSize);
  // LINKAC is the X.25 link AC25; NODEC is not started, so it has never been connected.
  ASSERT_EQ(get_host16(x25 + td::x25_section_header::kEntryCount), 1);
  const std::uint8_t* ac25 = x25 + td::x25_section_header::kSize;
  EXPECT_EQ(p.ebcdic(ac25 + td::x25_link_entry::kLinkName, 8), "AC25    ");
  EXPECT_EQ(ac25[td::x25_link_entry::kKind], td::x25_link_entry::kKindCallOut);
  EXPECT_EQ(ac25[td::x25_link_entry::kState], td::x25_link_entry::kStateDisconnected);

  // The older layout on APPC (as the shutdown program asks), the second verb, and a buffer too
  // small for the links: what fits, with the state check.
  const Probe old = probe(net, {"appc", "44", "1,5"});
  EXPECT_EQ(old.codes, "0000 00000000");
  EXPECT_TRUE(old.pointers.at(1) && old.pointers.at(5));
  const Probe second = probe(net, {"appc", "40", "0"});
  EXPECT_EQ(second.codes, "0000 00000000");
  EXPECT_TRUE(second.pointers.at(0));
  const Probe small = probe(net, {"acsmgt", "52", "5", "100", "16"});
  EXPECT_EQ(small.codes, "0002 000001B4");
  ASSERT_TRUE(small.pointers.at(5));
  EXPECT_EQ(get_host16(small.section(5) + td::section_header::kEntryCount), 1);
  // A buffer that reaches past its segment never gets to the node.
  EXPECT_EQ(probe(net, {"acsmgt", "52", "5", "100", "0", "short"}).codes.substr(0, 4), "0001");
}

// Sets display_level to old for NODEA and checks which requests each entry still takes. The
// refused ones differ in form: one gives a primary and a secondary code, the other FFFF with a
// zero secondary code.
TEST(Display, OldLevelNodeRefusesTheNewLayouts) {
  std::string text = read_file(config_dir() + "/demo.toml");
  const std::string at = "[nodes.NODEA]\n";
  // The key goes straight after the table's heading so that it belongs to NODEA's table. If the
  // heading is not found, replace throws and the test fails at once.
  text.replace(text.find(at), at.size(), at + "display_level = \"old\"\n");
  TestNetwork net(text, {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  EXPECT_EQ(probe(net, {"acsmgt", "52", "0"}).codes, "0001 000001B5");
  EXPECT_EQ(probe(net, {"appc", "40", "0"}).codes, "FFFF 00000000");
  const Probe old = probe(net, {"acsmgt", "44", "0,5,8"});
  EXPECT_EQ(old.codes, "0000 00000000");
  ASSERT_TRUE(old.pointers.at(0));
  EXPECT_EQ(old.ebcdic(old.section(0) + td::node_section::kNodeName, 8), "NODEA   ");
  ASSERT_TRUE(old.pointers.at(5));
  // Both links are listed although neither partner node was started.
  EXPECT_EQ(get_host16(old.section(5) + td::section_header::kEntryCount), 2);
}

}  // namespace
}  // namespace tavrin::test
