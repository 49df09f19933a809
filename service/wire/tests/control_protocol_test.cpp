// The control protocol's bodies: every kind of field round-trips, the encoding is canonical, and
// a body that is short, carries trailing bytes, a boolean or optional flag other than 0 or 1, or
// a count beyond what is left is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/control_codec.h"
#include "wire/control_protocol.h"

namespace {

using namespace tavrin::wire;
using Bytes = std::vector<std::uint8_t>;

StatusReply sample_status() {
  StatusReply s;
  s.node_name = "NODEA";
  s.network_id = "NET1";
  s.processes = 2;
  s.x25_event_waiters = 5;
  LinkInfo link;
  link.link_name = "LINKAE";
  link.adjacent_node_name = "NET1.ENLU";
  link.state = std::string(kLinkActive);
  link.since = -7;
  link.times_up = 1ull << 40;
  link.sessions.push_back({"97002FCCA8540404", "NET1.NODEA", "NET1.ENLU", "#INTER", true, false, 3,
                           32768, 32768, 8, 8, 4, 261, 118});
  s.links = {link, LinkInfo{}};
  s.faults.push_back({"call", 0, "CMRCV", 0, 0, 0, -27, 2, "acctchk"});
  return s;
}

TEST(ControlProtocol, BodiesRoundTripWithEveryKindOfField) {
  const StatusReply status = sample_status();
  const Bytes bytes = encode_body(status);
  StatusReply back;
  ASSERT_TRUE(decode_body(bytes, back));
  EXPECT_EQ(encode_body(back), bytes);
  EXPECT_EQ(back.links[0].sessions[0].data_bytes_sent, 261u);
  EXPECT_EQ(back.links[0].since, -7);
  EXPECT_FALSE(back.links[1].since.has_value());
  EXPECT_EQ(back.x25_event_waiters, 5u);
  EXPECT_EQ(back.faults[0].return_code, -27);

  DisplayReply display{{{4, Bytes{0, 1, 2, 255}}}};
  DisplayReply display_back;
  ASSERT_TRUE(decode_body(encode_body(display), display_back));
  EXPECT_EQ(display_back.sections[0].bytes, (Bytes{0, 1, 2, 255}));

  Empty empty;
  EXPECT_TRUE(encode_body(empty).empty());
  EXPECT_TRUE(decode_body({}, empty));
}

TEST(ControlProtocol, MalformedBodiesAreRefused) {
  const Bytes good = encode_body(LinkStartRequest{"LINKAE", false, 500});
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes short_body(good.begin(), good.end() - 1);
  Bytes bad_bool = good;
  bad_bool[4 + 6] = 2;  // "all", after the name's length and its 6 bytes
  LogReply many;
  Bytes huge_count = encode_body(many);
  huge_count[8] = 0xFF;  // after `dropped`, a count of 255 entries with no bytes behind it
  Bytes bad_optional = encode_body(LinkInfo{});
  // since: after 5 strings of length 0 (4 bytes each) and two booleans and one more string.
  bad_optional[4 * 4 + 2 + 4] = 7;
  for (const Bytes& body : {trailing, short_body, bad_bool}) {
    LinkStartRequest decoded;
    EXPECT_FALSE(decode_body(body, decoded));
  }
  LogReply log;
  EXPECT_FALSE(decode_body(huge_count, log));
  LinkInfo link;
  EXPECT_FALSE(decode_body(bad_optional, link));
}

TEST(ControlProtocol, EveryCommandHasItsName) {
  EXPECT_EQ(control_command_name(static_cast<std::uint16_t>(ControlCommand::kLinkStart)), "link start");
  EXPECT_EQ(control_command_name(static_cast<std::uint16_t>(ControlCommand::kTpRuns)), "tpruns");
  EXPECT_EQ(control_command_name(0), "");
  EXPECT_EQ(control_command_name(999), "");
}

}  // namespace
