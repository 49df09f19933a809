// The node-to-node protocol: every message type survives encoding and decoding with all its
// fields, frames have the documented layout, and malformed payloads, including each limit crossed
// by one, are refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wire/codec.h"
#include "wire/link_protocol.h"
#include "wire_samples.h"

namespace {

using namespace tavrin::wire;
using Bytes = std::vector<std::uint8_t>;

// Makes a bare payload by running fill on a fresh Writer. The result starts at the type byte and
// has no length header, which is the form decode_link_message takes; whole frames must go through
// samples::payload_of first.
Bytes build(const std::function<void(Writer&)>& fill) {
  Writer w;
  fill(w);
  return w.bytes();
}

void put_type(Writer& w, LinkType type) { w.put_u8(static_cast<std::uint8_t>(type)); }

// Written raw, with no length before it, as session ids, challenges and proofs are fixed-size
// fields. put_string and put_bytes would put a u32 length in front and shift what follows.
void put_zeros(Writer& w, std::size_t count) { w.put_raw(Bytes(count, 0)); }

// A conversation reference is 5 bytes: a little-endian u32 number, then a side byte that may be 0
// or 1. The side is an integer here so that a case can write 2.
void put_ref(Writer& w, std::uint32_t number = 1, std::uint8_t side = 0) {
  w.put_u32(number);
  w.put_u8(side);
}

// A kAttach payload with the two one-byte enums given.
Bytes attach(std::uint8_t conversation_type, std::uint8_t sync_level) {
  // Fields go in the order the decoder reads them: reference, session id, source LU, target LU,
  // mode, TP name, then the two enum bytes. The payload stops there, with no security block, so a
  // test can append one to it.
  return build([&](Writer& w) {
    put_type(w, LinkType::kAttach);
    put_ref(w);
    put_zeros(w, kSessionIdSize);
    for (const char* text : {"NET1.NODEA", "NET1.ENLU", "#INTER", "DOCVAULT"}) w.put_string(text);
    w.put_u8(conversation_type);
    w.put_u8(sync_level);
  });
}

// A kItems payload announcing count items and carrying present of them, each with data_length
// and the item and abend kinds given.
Bytes items(std::uint32_t count, std::uint32_t present, std::uint32_t data_length = 0,
            std::uint8_t kind = 1, std::uint8_t abend = 0) {
  // count and present are separate so that a payload can announce more than it holds. The part
  // before the items takes 10 bytes (type, reference, count) and an item without data takes 11, so
  // items(2, 1) is 21 bytes long and runs out where the second item should start.
  return build([&](Writer& w) {
    put_type(w, LinkType::kItems);
    put_ref(w);
    w.put_u32(count);
    for (std::uint32_t i = 0; i < present; ++i) {
      w.put_u8(kind);
      w.put_u8(0);
      w.put_u8(abend);
      w.put_u32(0);
      w.put_bytes(Bytes(data_length, 'd'));
    }
  });
}

Bytes hello_with_names(std::size_t link_length, std::size_t node_length) {
  // The version and the challenge are well formed, so acceptance or refusal turns on the two name
  // lengths alone.
  return build([&](Writer& w) {
    put_type(w, LinkType::kHello);
    w.put_u32(kLinkProtocolVersion);
    w.put_string(std::string(link_length, 'L'));
    w.put_string(std::string(node_length, 'N'));
    put_zeros(w, kChallengeSize);
  });
}

Bytes refused_with_reason(std::size_t length) {
  return build([&](Writer& w) {
    put_type(w, LinkType::kRefused);
    w.put_string(std::string(length, 'r'));
  });
}

TEST(LinkProtocol, EveryMessageTypeRoundTripsWithAllItsFields) {
  // The variant index in the trace tells which sample failed, since the loop itself names no type.
  for (const auto& message : samples::link_messages()) {
    SCOPED_TRACE("variant index " + std::to_string(message.index()));
    const Bytes frame = encode_link_message(message);
    // Must stop the test when it fails: frame_payload_length on the next line reads the header
    // bytes, and a shorter frame would be read past its end.
    ASSERT_GE(frame.size(), kFrameHeaderSize + 1);
    EXPECT_EQ(frame_payload_length(frame.data()), frame.size() - kFrameHeaderSize);
    const auto decoded = decode_link_message(samples::payload_of(frame));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == message);
  }
}

TEST(LinkProtocol, FrameIsLengthThenTypeThenLittleEndianFields) {
  // The conversation number has four different bytes, so a swapped byte order cannot pass
  // unnoticed. The payload length is 10: 1 for the type, 5 for the reference and 4 for the byte
  // count, where 0x00010000 goes out as 00 00 01 00.
  const Bytes frame = encode_link_message(LinkAck{ConversationRef{0x01020304, true}, 0x00010000});
  EXPECT_EQ(frame, (Bytes{10, 0, 0, 0,                 // payload length
                          22,                          // kAck
                          0x04, 0x03, 0x02, 0x01, 1,   // conversation number, from the connector
                          0x00, 0x00, 0x01, 0x00}));   // bytes
}

TEST(LinkProtocol, MalformedPayloadsAreRefused) {
  struct Case {
    const char* what;
    Bytes payload;
  };
  // Sizes and enum values are taken from the protocol's constants where there is one, such as
  // kProofSize - 1 or kLastCnosAnswer + 1, so those rows stay just past the edge when a value is
  // added to the protocol.
  const Case cases[] = {
      {"empty", {}},
      {"unknown type 0", {0}},
      {"unknown type 6, between handshake and session types", {6}},
      {"unknown type 255", {255}},
      {"ready with a trailing byte", {static_cast<std::uint8_t>(LinkType::kReady), 0}},
      {"keepalive with a trailing byte", {static_cast<std::uint8_t>(LinkType::kKeepalive), 0}},
      {"proof one byte short", build([](Writer& w) {
         put_type(w, LinkType::kProof);
         put_zeros(w, kProofSize - 1);
       })},
      {"proof one byte long", build([](Writer& w) {
         put_type(w, LinkType::kProof);
         put_zeros(w, kProofSize + 1);
       })},
      {"hello without its challenge", build([](Writer& w) {
         put_type(w, LinkType::kHello);
         w.put_u32(kLinkProtocolVersion);
         w.put_string("LINKAB");
         w.put_string("NODEA");
       })},
      {"hello node name longer than what follows", build([](Writer& w) {
         // The name announces 40 bytes and 39 follow, so a bounds check that is off by one would
         // read a byte past the payload.
         put_type(w, LinkType::kHello);
         w.put_u32(kLinkProtocolVersion);
         w.put_string("LINKAB");
         w.put_u32(40);
         put_zeros(w, 39);
       })},
      {"hello link name of 2^32-1 bytes", build([](Writer& w) {
         // The name's bytes would start at offset 9 (type, version, length). In 32 bits 9 +
         // 0xFFFFFFFF wraps to 8, which looks well inside the payload, so a check that adds that
         // way would let this length through.
         put_type(w, LinkType::kHello);
         w.put_u32(kLinkProtocolVersion);
         w.put_u32(0xFFFFFFFF);
         put_zeros(w, 80);
       })},
      {"challenge without its proof", build([](Writer& w) {
         put_type(w, LinkType::kChallenge);
         w.put_u32(kLinkProtocolVersion);
         w.put_string("ENLU");
         put_zeros(w, kChallengeSize);
       })},
      {"bind without its pacing window", build([](Writer& w) {
         // Ends after the u32 that holds 31920; the well-formed bind in the LU name test has one
         // more u32 after it.
         put_type(w, LinkType::kBind);
         put_zeros(w, kSessionIdSize);
         w.put_string("NET1.NODEA");
         w.put_string("NET1.ENLU");
         w.put_string("#INTER");
         w.put_u32(31920);
       })},
      {"bind reply accepted 2", build([](Writer& w) {
         put_type(w, LinkType::kBindReply);
         put_zeros(w, kSessionIdSize);
         w.put_u8(2);
       })},
      {"unbind with a short session id", build([](Writer& w) {
         put_type(w, LinkType::kUnbind);
         put_zeros(w, kSessionIdSize - 1);
       })},
      {"end with conversation side 2", build([](Writer& w) {
         put_type(w, LinkType::kEnd);
         put_ref(w, 1, 2);
       })},
      {"ack one byte short", build([](Writer& w) {
         put_type(w, LinkType::kAck);
         put_ref(w);
         put_zeros(w, 3);
       })},
      {"cnos without its session limit", build([](Writer& w) {
         // The empty string is the mode name, which a CNOS may leave empty, so the refusal comes
         // from the u32 session limit that should follow it.
         put_type(w, LinkType::kCnos);
         w.put_u32(1);
         w.put_string("NET1.NODEA");
         w.put_string("NET1.ENLU");
         w.put_string("");
       })},
      {"cnos reply with an answer the protocol does not list", build([](Writer& w) {
         put_type(w, LinkType::kCnosReply);
         w.put_u32(1);
         w.put_u8(kLastCnosAnswer + 1);
       })},
      {"attach conversation type 2", attach(2, 0)},
      {"attach sync level 2", attach(1, 2)},
      {"items announcing more than it carries", items(2, 1)},
      {"an item kind the protocol does not list", items(1, 1, 0, kLastLinkItemKind + 1)},
      {"an item kind of 255", items(1, 1, 0, 255)},
      {"an abend kind the protocol does not list", items(1, 1, 0, 7, kLastLinkAbend + 1)},
      {"items with a data length past the end", build([](Writer& w) {
         // The 7 zero bytes stand for an item's kind, flag, abend and u32 fields. Its data length
         // then claims 1 MiB with 16 bytes behind it, so the length has to be checked against what
         // is left before any data is copied.
         put_type(w, LinkType::kItems);
         put_ref(w);
         w.put_u32(1);
         put_zeros(w, 7);
         w.put_u32(0x00100000);
         put_zeros(w, 16);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode_link_message(c.payload).has_value());
  }
}

// Every LU name a frame carries is a fully qualified one, or the frame is malformed: a bind, a
// CNOS or an attach naming anything else never reaches the node's sessions.
TEST(LinkProtocol, LuNamesThatAreNotFullyQualifiedAreRefused) {
  // The three builders differ from a valid message only in the names passed in, so a refusal can
  // be put down to the name.
  auto bind = [](const std::string& primary, const std::string& secondary) {
    return build([&](Writer& w) {
      put_type(w, LinkType::kBind);
      put_zeros(w, kSessionIdSize);
      w.put_string(primary);
      w.put_string(secondary);
      w.put_string("#INTER");
      w.put_u32(31920);
      w.put_u32(7);
    });
  };
  auto cnos = [](const std::string& source, const std::string& target) {
    return build([&](Writer& w) {
      put_type(w, LinkType::kCnos);
      w.put_u32(1);
      w.put_string(source);
      w.put_string(target);
      w.put_string("");
      w.put_u32(0);
    });
  };
  auto attach_between = [](const std::string& source, const std::string& target) {
    return build([&](Writer& w) {
      put_type(w, LinkType::kAttach);
      put_ref(w);
      put_zeros(w, kSessionIdSize);
      // The last two texts are wrapped in std::string because a braced list in a range-for needs
      // elements of one type.
      for (const std::string& text : {source, target, std::string("#INTER"),
                                      std::string("DOCVAULT")}) {
        w.put_string(text);
      }
      w.put_u8(1);
      w.put_u8(0);
    });
  };
  // Valid names must decode first. Were a builder to fall out of step with the protocol, the
  // refusals below would all hold for the wrong reason.
  ASSERT_TRUE(decode_link_message(bind("NET1.NODEA", "NET1.ENLU")).has_value());
  ASSERT_TRUE(decode_link_message(cnos("NET1.NODEA", "NET1.ENLU")).has_value());
  ASSERT_TRUE(decode_link_message(attach_between("NET1.NODEA", "NET1.ENLU")).has_value());
  // Covers an empty name, a missing or empty half, lower case, a space inside or at the end, a
  // second dot, and a half of 9 characters, one over the 8 allowed (NETWORK12, LUNAME089).
  for (const std::string bad : {"", "ENLU", "NET1.", ".ENLU", "net1.ENLU", "NET1.EN LU",
                                "NET1.ENLU.X", "NETWORK12.ENLU", "NET1.ENLU ", "NET1.LUNAME089"}) {
    SCOPED_TRACE("\"" + bad + "\"");
    // The bad name takes one place at a time beside a valid partner, so a decoder that checks only
    // the source or only the target fails here.
    EXPECT_FALSE(decode_link_message(bind(bad, "NET1.ENLU")).has_value());
    EXPECT_FALSE(decode_link_message(bind("NET1.NODEA", bad)).has_value());
    EXPECT_FALSE(decode_link_message(cnos(bad, "NET1.ENLU")).has_value());
    EXPECT_FALSE(decode_link_message(cnos("NET1.NODEA", bad)).has_value());
    EXPECT_FALSE(decode_link_message(attach_between(bad, "NET1.ENLU")).has_value());
    EXPECT_FALSE(decode_link_message(attach_between("NET1.NODEA", bad)).has_value());
  }
}

TEST(LinkProtocol, EachLimitHoldsAtItsValueAndRefusesOneMore) {
  struct Case {
    const char* what;
    Bytes at_limit;
    Bytes over_limit;
  };
  // In the last row the announced and the carried items rise together, so 4097 is refused for the
  // limit and not for missing items. The items have no data, which keeps that payload near 45 KB.
  const Case cases[] = {
      {"link name of 64", hello_with_names(64, 5), hello_with_names(65, 5)},
      {"node name of 64", hello_with_names(6, 64), hello_with_names(6, 65)},
      {"refusal reason of 512", refused_with_reason(512), refused_with_reason(513)},
      {"4096 items", items(4096, 4096), items(4097, 4097)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(decode_link_message(c.at_limit).has_value());
    EXPECT_FALSE(decode_link_message(c.over_limit).has_value());
  }
}

// An attach with conversation security carries it after its other fields; one without it is the
// same bytes as an attach was before security existed, and what follows those bytes must be a
// whole security block.
TEST(LinkProtocol, AttachCarriesConversationSecurityOnlyWhenItHasSome) {
  LinkAttach secured;
  secured.source_lu = "NET1.NODEA";
  secured.target_lu = "NET1.ENLU";
  secured.tp_name = "GUARDED";
  secured.security = LinkSecurity::kProgram;
  secured.user_id = "alice";
  secured.password = "secret";
  // payload_of gives a view into the frame. The temporary frame lives until this statement ends,
  // which is long enough to decode it, but the view must not be kept in a variable of its own.
  const auto decoded = decode_link_message(samples::payload_of(encode_link_message(secured)));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == LinkMessage{secured});

  const Bytes plain = attach(1, 0);
  LinkAttach same;
  same.source_lu = "NET1.NODEA";
  same.target_lu = "NET1.ENLU";
  same.mode = "#INTER";
  same.tp_name = "DOCVAULT";
  same.conversation.number = 1;
  // Only the sizes are compared, so the fields left at their defaults need not match. Even a lone
  // security byte written for an unsecured attach would make the sizes differ.
  EXPECT_EQ(samples::payload_of(encode_link_message(same)).size(), plain.size());
  // Appends a security block (kind byte, user ID, password) to the plain attach, whose own bytes
  // stay untouched.
  auto with = [&plain](std::uint8_t security, const std::string& user, const std::string& password) {
    Bytes bytes = plain;
    const Bytes block = build([&](Writer& w) {
      w.put_u8(security);
      w.put_string(user);
      w.put_string(password);
    });
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
  };
  // Kind 1 is the already verified user, who comes with a user ID and an empty password. It is
  // accepted here so that the same kind with a password, refused below, fails for the password
  // alone.
  EXPECT_TRUE(decode_link_message(with(1, "alice", "")).has_value());
  // Kind 0 written out is refused even with both strings empty: an attach without security has one
  // encoding, the one with no block.
  struct Case {
    const char* what;
    Bytes payload;
  } refused[] = {
      {"security none written out", with(0, "", "")},
      {"a security kind the protocol does not list", with(kLastLinkSecurity + 1, "alice", "")},
      {"a password with an already verified user", with(1, "alice", "secret")},
      {"a user ID over the limit", with(2, std::string(kMaxSecurityField + 1, 'u'), "p")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode_link_message(c.payload).has_value());
  }
}

TEST(LinkProtocol, EveryTruncationAndEveryExtensionOfAValidPayloadIsRefused) {
  for (const auto& frame : samples::link_frames()) {
    const auto payload = samples::payload_of(frame);
    SCOPED_TRACE("type " + std::to_string(payload[0]));
    // Cuts at each length from 0 to one byte short of the whole. An attach with security does not
    // fit this rule: cut where its block begins, it is a complete plain attach and decodes.
    for (std::size_t length = 0; length < payload.size(); ++length) {
      EXPECT_FALSE(decode_link_message(payload.first(length)).has_value()) << "length " << length;
    }
    // The payload is a view and cannot grow, so it is copied before the extra byte goes on. After
    // a plain attach that zero reads as the start of a security block, and is refused as well.
    Bytes longer(payload.begin(), payload.end());
    longer.push_back(0);
    EXPECT_FALSE(decode_link_message(longer).has_value());
  }
}

}  // namespace

namespace tavrin::wire {
namespace {

// The pieces of a gathered kItems write, joined, are the frame encode_link_message makes.
TEST(LinkProtocol, ItemsWrittenInPiecesAreTheSameFrame) {
  // Messages of other types are skipped, so the samples must keep at least one LinkItems for this
  // test to compare anything.
  for (const auto& message : samples::link_messages()) {
    const auto* items = std::get_if<LinkItems>(&message);
    if (items == nullptr) continue;
    const auto whole = encode_link_message(message);
    std::vector<std::uint8_t> joined;
    // The samples are const, so the encoder gets a copy of the items. Only the joined bytes are
    // compared; where the pieces are cut is left open.
    for (const auto& piece : encode_link_items(LinkItems(*items))) {
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, whole);
  }
}

}  // namespace
}  // namespace tavrin::wire
