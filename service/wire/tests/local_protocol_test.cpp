// The program-to-node protocol: every message kind survives encoding and decoding with all its
// fields, frames have the documented layout, each decoder takes only its own kind, and malformed
// payloads, including each limit crossed by one, are refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder_oracle.h"
#include "wire/codec.h"
#include "wire/local_protocol.h"
#include "wire_samples.h"

namespace {

using namespace tavrin::wire;
using Bytes = std::vector<std::uint8_t>;

// Messages pass through encode into a frame, lose the header, and come back through decode or go
// to oracle::check_local_payload, whose single verdict covers the local decoders together.
// Payloads meant to be refused are written field by field with build, or made from a valid message
// by changing a byte, a size or the length. Both ways give a payload without its frame header, as
// the decoders expect. The tests share no state, and each builds what it needs from the samples.
Bytes build(const std::function<void(Writer&)>& fill) {
  Writer w;
  fill(w);
  return w.bytes();
}

// The kind is the first byte of a payload, so each payload written through build starts with this
// call and then puts its fields in wire order.
void put_kind(Writer& w, LocalKind kind) { w.put_u8(static_cast<std::uint8_t>(kind)); }

template <class Message>
void expect_round_trip(const Message& message) {
  const Bytes frame = encode(message);
  // This stops the test before the next line reads the header, and asks for at least the kind byte
  // behind it.
  ASSERT_GE(frame.size(), kFrameHeaderSize + 1);
  // The length in the header leaves out the header itself: a frame of 24 bytes with a payload of
  // 20 carries 20.
  EXPECT_EQ(frame_payload_length(frame.data()), frame.size() - kFrameHeaderSize);
  // The target starts at its defaults, so a field that decode fails to set stays different from a
  // sample value and the comparison shows it.
  Message decoded;
  ASSERT_TRUE(decode(samples::payload_of(frame), decoded));
  EXPECT_TRUE(decoded == message);
}

// A payload refused by every decoder (so also by the one of its own kind).
void expect_refused_by_all(const Bytes& payload) {
  // Only kRejected passes. A payload that some decoder took fails here, and so does a kBroken
  // verdict.
  EXPECT_EQ(oracle::check_local_payload(payload).verdict, oracle::Verdict::kRejected);
}

template <class Message>
Bytes payload(const Message& message) {
  const Bytes frame = encode(message);
  // The bytes are copied because a span from samples::payload_of would point into the local frame,
  // which is gone on return.
  return Bytes(frame.begin() + kFrameHeaderSize, frame.end());
}

// A verb request whose entry byte (the one after the kind) is replaced.
Bytes verb_for_entry(std::uint8_t entry) {
  Bytes bytes = payload(samples::verb_request());
  // The rest of the payload stays valid, so a refusal can come from nothing but the entry value.
  bytes[1] = entry;
  return bytes;
}

VerbRequest verb_request(std::size_t block, std::size_t data, std::uint32_t out) {
  // The parentheses give a count and a fill value; braces would be read as a list of elements.
  return VerbRequest{Entry::kAppc, Bytes(block, 0x0F), Bytes(data, 'd'), out};
}

CallRequest call_request(std::size_t data, std::uint32_t out) {
  return CallRequest{.call = 5, .data_in = Bytes(data, 'd'), .out_capacity = out};
}

TEST(LocalProtocol, EveryMessageKindRoundTripsWithAllItsFields) {
  expect_round_trip(samples::hello());
  expect_round_trip(samples::hello_reply());
  for (Entry entry : {Entry::kAppc, Entry::kAcssvc, Entry::kAcsmgt}) {
    expect_round_trip(samples::verb_request(entry));
  }
  // A request left at its defaults must survive as well, which the filled samples do not show.
  expect_round_trip(VerbRequest{});
  expect_round_trip(samples::verb_reply());
  expect_round_trip(samples::call_request());
  expect_round_trip(samples::call_reply());
  expect_round_trip(samples::control_request());
  expect_round_trip(ControlRequest{1, {}});
  expect_round_trip(samples::control_reply());
  expect_round_trip(SendBehindEnded{{AheadRef::Api::kAppc, {1, 2, 3, 4, 5, 6, 7, 8}, 9}});
}

// A writer sends a head and then the data from where it lies; the two together must be the whole
// frame, its length counting the data.
TEST(LocalProtocol, HeadFollowedByItsDataIsTheWholeFrame) {
  // The head is taken by value, so the data is appended to a copy that belongs to the lambda.
  const auto joined = [](Bytes head, const Bytes& data) {
    head.insert(head.end(), data.begin(), data.end());
    return head;
  };
  const VerbRequest verb = samples::verb_request();
  // encode_head is told only the size of the data. For the sample's "data in", the length in the
  // head must already count 7 bytes that the head does not hold, and the data must be the last
  // part of the frame.
  EXPECT_EQ(joined(encode_head(verb, verb.data_in.size()), verb.data_in), encode(verb));
  const VerbReply verb_reply = samples::verb_reply();
  EXPECT_EQ(joined(encode_head(verb_reply, verb_reply.data_out.size()), verb_reply.data_out),
            encode(verb_reply));
  const CallRequest call = samples::call_request();
  EXPECT_EQ(joined(encode_head(call, call.data_in.size()), call.data_in), encode(call));
  const CallReply call_reply = samples::call_reply();
  EXPECT_EQ(joined(encode_head(call_reply, call_reply.data_out.size()), call_reply.data_out),
            encode(call_reply));
}

TEST(LocalProtocol, EachPayloadIsTakenByTheDecoderOfItsKindOnly) {
  for (const auto& frame : samples::local_frames()) {
    // to_string promotes the byte to int, so the trace shows the kind as a number and not as a
    // character.
    SCOPED_TRACE("kind " + std::to_string(frame[kFrameHeaderSize]));
    // kAccepted means exactly one decoder took it; kBroken would say which property failed.
    const auto finding = oracle::check_local_payload(samples::payload_of(frame));
    EXPECT_EQ(finding.verdict, oracle::Verdict::kAccepted) << finding.reason;
  }
}

TEST(LocalProtocol, FrameIsLengthThenKindThenLittleEndianFields) {
  const Bytes frame = encode(Hello{1, 42, "ab", ""});
  // The length 20 is 1 for the kind, 4 for the version, 4 for the pid, 4 + 2 for the program, 4
  // for the empty attach id and 1 for the flag.
  EXPECT_EQ(frame, (Bytes{20, 0, 0, 0,              // payload length
                          0x01,                     // kHello
                          1, 0, 0, 0,               // version
                          42, 0, 0, 0,              // pid
                          2, 0, 0, 0, 'a', 'b',     // program
                          0, 0, 0, 0,               // attach id
                          0}));                     // no shared area
  EXPECT_EQ(payload_kind(samples::payload_of(frame)), LocalKind::kHello);
  // An empty payload has no kind byte to read, so the answer is an empty optional and not some
  // default kind.
  EXPECT_FALSE(payload_kind({}).has_value());
}

TEST(LocalProtocol, MalformedPayloadsAreRefused) {
  struct Case {
    const char* what;
    Bytes payload;
  };
  const Case cases[] = {
      {"empty", {}},
      {"unknown kind 0", {0x00}},
      {"unknown kind 0x05", {0x05, 0, 0, 0, 0}},
      {"unknown kind 0xFF", {0xFF}},
      {"verb for entry 0", verb_for_entry(0)},
      {"verb for entry 4", verb_for_entry(4)},
      {"call with a short conversation id", build([](Writer& w) {
         put_kind(w, LocalKind::kCall);
         w.put_u16(1);
         // The id is eight bytes long, so this payload ends one byte inside it.
         w.put_raw(Bytes(7, 'C'));
       })},
      {"call reply missing its last value", build([](Writer& w) {
         put_kind(w, LocalKind::kCallReply);
         w.put_i32(0);
         w.put_raw(Bytes(8, 'C'));
         for (int i = 0; i < 5; ++i) w.put_i32(0);
       })},
      {"control with a body shorter than its length", build([](Writer& w) {
         put_kind(w, LocalKind::kControl);
         w.put_u16(17);
         // The length promises 9 bytes and 8 follow, so the body would run one byte past the end.
         w.put_u32(9);
         w.put_raw(Bytes(8, 'b'));
       })},
      {"control reply with more neither 0 nor 1", build([](Writer& w) {
         put_kind(w, LocalKind::kControlReply);
         w.put_u16(1);
         w.put_u8(0);
         // A flag of 2 read as true could not be told from 1, and the payload would not come back
         // the same when encoded again.
         w.put_u8(2);
         w.put_string("");
         w.put_bytes({});
       })},
      {"control reply error of 2^32-1 bytes", build([](Writer& w) {
         put_kind(w, LocalKind::kControlReply);
         w.put_u16(1);
         w.put_u8(1);
         w.put_u8(0);
         // The length has to be checked against the 64 bytes that follow before it is used. Adding
         // even 1 to it in 32 bits would wrap to 0 and make it look small.
         w.put_u32(0xFFFFFFFF);
         w.put_raw(Bytes(64, 't'));
       })},
      {"hello reply with a trailing byte", build([](Writer& w) {
         put_kind(w, LocalKind::kHelloReply);
         w.put_u32(kLocalProtocolVersion);
         w.put_string("NODEA");
         w.put_u8(0);
         // The zero before this one completes the reply as its area flag; this second zero is the
         // extra byte.
         w.put_u8(0);
       })},
      {"hello reply whose area flag is neither 0 nor 1", build([](Writer& w) {
         put_kind(w, LocalKind::kHelloReply);
         w.put_u32(kLocalProtocolVersion);
         w.put_string("NODEA");
         w.put_u8(2);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused_by_all(c.payload);
  }
}

TEST(LocalProtocol, EachLimitHoldsAtItsValueAndRefusesOneMore) {
  struct Case {
    const char* what;
    Bytes at_limit;
    Bytes over_limit;
  };
  // The two payloads of a case differ only in the one size or number under test, so the refusal of
  // the second points at that limit. The out capacity cases change a number and not the payload's
  // length. The test relies on encode writing messages above the limits too, since the decoders
  // are what is tested here.
  const Case cases[] = {
      {"verb block of 64 KiB", payload(verb_request(kMaxBlockSize, 0, 0)),
       payload(verb_request(kMaxBlockSize + 1, 0, 0))},
      {"verb data of 64 KiB", payload(verb_request(32, kMaxVerbData, 0)),
       payload(verb_request(32, kMaxVerbData + 1, 0))},
      {"verb out capacity of 64 KiB", payload(verb_request(32, 0, kMaxVerbData)),
       payload(verb_request(32, 0, kMaxVerbData + 1))},
      {"verb reply block of 64 KiB", payload(VerbReply{Bytes(kMaxBlockSize), {}}),
       payload(VerbReply{Bytes(kMaxBlockSize + 1), {}})},
      {"verb reply data of 64 KiB", payload(VerbReply{{}, Bytes(kMaxVerbData)}),
       payload(VerbReply{{}, Bytes(kMaxVerbData + 1)})},
      {"call data of 512 KiB", payload(call_request(kMaxCallData, 0)),
       payload(call_request(kMaxCallData + 1, 0))},
      {"call out capacity of 512 KiB", payload(call_request(0, kMaxCallData)),
       payload(call_request(0, kMaxCallData + 1))},
      {"call reply data of 512 KiB", payload(CallReply{.data_out = Bytes(kMaxCallData)}),
       payload(CallReply{.data_out = Bytes(kMaxCallData + 1)})},
      {"control reason of 4096", payload(ControlReply{1, 1, false, std::string(4096, 'e'), {}}),
       payload(ControlReply{1, 1, false, std::string(4097, 'e'), {}})},
      {"hello program of 256", payload(Hello{1, 1, std::string(256, 'p'), ""}),
       payload(Hello{1, 1, std::string(257, 'p'), ""})},
      {"hello attach id of 256", payload(Hello{1, 1, "", std::string(256, 'i')}),
       payload(Hello{1, 1, "", std::string(257, 'i')})},
      {"hello reply node of 256", payload(HelloReply{1, std::string(256, 'n')}),
       payload(HelloReply{1, std::string(257, 'n')})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this check a limit set too low would go unnoticed, because the larger payload would
    // still be refused.
    EXPECT_EQ(oracle::check_local_payload(c.at_limit).verdict, oracle::Verdict::kAccepted);
    expect_refused_by_all(c.over_limit);
  }
}

TEST(LocalProtocol, EveryTruncationAndEveryExtensionOfAValidPayloadIsRefused) {
  for (const auto& frame : samples::local_frames()) {
    const auto payload = samples::payload_of(frame);
    SCOPED_TRACE("kind " + std::to_string(payload[0]));
    // The loop stops one short of the full size, since the whole payload is valid. Length 0 covers
    // the empty payload, and each cut must be refused by the decoders of other kinds too.
    for (std::size_t length = 0; length < payload.size(); ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      expect_refused_by_all(Bytes(payload.begin(), payload.begin() + length));
    }
    Bytes longer(payload.begin(), payload.end());
    // One zero byte is enough: the fields alone fix where a payload ends, so a decoder has to
    // notice anything left over.
    longer.push_back(0);
    expect_refused_by_all(longer);
  }
}

}  // namespace
