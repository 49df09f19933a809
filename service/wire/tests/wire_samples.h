// Valid messages of both protocols, one or more of every kind, with every field set to a value
// that differs from its default, so that a field lost in encoding or decoding shows. The round
// trip tests, the mutation test and the seed corpus of the fuzz targets start from these.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/link_protocol.h"
#include "wire/local_protocol.h"
#include "wire/control_protocol.h"

namespace tavrin::wire::samples {

// Sample messages are built by small functions, turned into whole frames by local_frames and
// link_frames, and cut down to the decoders' input by payload_of. seed_frames pairs frames with
// file names and takes its link messages in the order link_messages gives them. The functions keep
// no changing state, so repeated calls give equal values. Changing a sample that seed_frames uses
// also changes the expected corpus, so the committed seed files have to be written again.
template <std::size_t N>
std::array<std::uint8_t, N> counting(std::uint8_t first) {
  std::array<std::uint8_t, N> bytes{};
  // counting<8>('A') gives the bytes 'A' to 'H'. Neighbours differ, so a shifted or reversed array
  // does not compare equal; the cast wraps past 255 to 0.
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The view ends before the literal's terminating zero, so bytes_of("reply") is five bytes long.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// seed_frames names these messages by index, so one added, removed or moved here needs the same
// change in its name list.
inline std::vector<LinkMessage> link_messages() {
  // The four bytes of the number all differ, so a wrong byte order shows.
  const ConversationRef ref{0x01020304, true};
  // The first LinkItems mixes an item without data, a short one and one of 300 bytes, whose length
  // does not fit in one byte. The second has no items at all, so a count of zero is covered too.
  return {
      LinkHello{7, "LINKAB", "NODEA", counting<kChallengeSize>(0x10)},
      LinkChallenge{kLinkProtocolVersion, "ENLU", counting<kChallengeSize>(0x40),
                    counting<kProofSize>(0x80)},
      LinkProof{counting<kProofSize>(0xC0)},
      LinkReady{},
      LinkRefused{"wrong proof for link LINKAB"},
      LinkBind{counting<kSessionIdSize>(1), "NET1.NODEA", "NET1.ENLU", "#INTER", 31920, 7},
      LinkBindReply{counting<kSessionIdSize>(9), true},
      LinkUnbind{counting<kSessionIdSize>(17)},
      LinkAttach{ref, counting<kSessionIdSize>(25), "NET1.NODEA", "NET1.ENLU", "#INTER",
                 std::string(64, 'T'), 0, 1},
      LinkItems{ref,
                {LinkItem{LinkItemKind::kSend, bytes_of("first record"), 3, LinkAbend::kTimer,
                          0x084B6031},
                 LinkItem{LinkItemKind::kConfirm, {}, 0, LinkAbend::kProgram, 0},
                 LinkItem{LinkItemKind::kRequestToSend, std::vector<std::uint8_t>(300, 0xEE), 1,
                          LinkAbend::kService, 0x10086021}}},
      LinkItems{ConversationRef{0, false}, {}},
      LinkAck{ConversationRef{0xFFFFFFFF, false}, 65536},
      LinkEnd{ref},
      LinkKeepalive{},
      LinkCnos{0x0A0B0C0D, "NET1.NODEA", "NET1.ENLU", "", 0},
      LinkCnos{2, "NET1.NODEA", "NET1.ENLU", "#INTER", 8},
      LinkCnosReply{0x0A0B0C0D, CnosAnswer::kPending},
  };
}

// The last value is true because a lost flag would come back as false and go unnoticed if the
// sample used false.
inline Hello hello() { return Hello{kLocalProtocolVersion, 4242, "ordentry", "ATT00017", true}; }
inline HelloReply hello_reply() { return HelloReply{kLocalProtocolVersion, "NODEA", true}; }
inline VerbRequest verb_request(Entry entry = Entry::kAcssvc) {
  return VerbRequest{entry, std::vector<std::uint8_t>(32, 0x0F), bytes_of("data in"), 4096};
}
inline VerbReply verb_reply() {
  return VerbReply{std::vector<std::uint8_t>(41, 0x0B), bytes_of("received data"), 0x5};
}
// Negative numbers and the largest signed 32-bit value show that the sign and the high bytes are
// kept. behind stays at its default here; local_frames adds a request that sets it.
inline CallRequest call_request() {
  return CallRequest{.call = 5,
                     .conversation_id = counting<8>('A'),
                     .value = -1,
                     .service = 0x7FFFFFFF,
                     .selector = 3,
                     .count = -20,
                     .characteristics = bytes_of("traits"),
                     .ahead_taken = 9,
                     .data_in = bytes_of("CPICSVR "),
                     .out_capacity = 16};
}
// The numbers all differ from one another, so two fields swapped between encode and decode make
// the comparison fail.
inline CallReply call_reply() {
  return CallReply{.return_code = 27,
                   .conversation_id = counting<8>('a'),
                   .value = 1,
                   .data_received = 2,
                   .received_length = -3,
                   .status_received = 4,
                   .request_to_send_received = 5,
                   .flags = 6,
                   .state = 7,
                   .characteristics = bytes_of("traits"),
                   .data_out = bytes_of("reply")};
}
inline ControlRequest control_request() { return ControlRequest{17, bytes_of("fault body")}; }
inline ControlReply control_reply() {
  return ControlReply{24, kControlRefused, true, "no such node", bytes_of("reply body")};
}

// Whole frames, header included, of every local kind.
inline std::vector<std::vector<std::uint8_t>> local_frames() {
  // Some kinds appear more than once to cover their variants: each entry of a verb, requests sent
  // behind, records with and without data, flags set and clear. The truncation and mutation tests
  // walk this list, so a new kind gets their coverage only once it is added here. The mutation
  // test makes kVariantsPerSample variants of each frame, so every addition lengthens it.
  return {encode(hello()),
          encode(hello_reply()),
          encode(verb_request(Entry::kAppc)),
          encode(verb_request(Entry::kAcssvc)),
          encode(verb_request(Entry::kAcsmgt)),
          encode(VerbRequest{}),
          encode(verb_reply()),
          encode(VerbRequest{Entry::kAppc, std::vector<std::uint8_t>(32, 0x0F), {}, 0, true}),
          encode(call_request()),
          encode(CallRequest{.behind = true, .call = 4, .data_in = bytes_of("behind")}),
          encode(call_reply()),
          encode(RecordAhead{{AheadRef::Api::kCpic, counting<8>('r'), 0}, 0, bytes_of("ahead")}),
          encode(RecordAhead{{AheadRef::Api::kAppc, counting<8>('p'), 77}, {}, {}}),
          encode(RecordAhead{{AheadRef::Api::kAppc, counting<8>('q'), 78},
                             kAheadThenSend | kAheadSendBehind, bytes_of("turn")}),
          encode(AheadTaken{{AheadRef::Api::kAppc, counting<8>('t'), 5}, 31920}),
          encode(AheadTaken{{AheadRef::Api::kCpic, counting<8>('u'), 0}, 0, true}),
          encode(SendBehindEnded{{AheadRef::Api::kCpic, counting<8>('e'), 0}}),
          encode(PassReceive{{AheadRef::Api::kAppc, counting<8>('a'), 9}}),
          encode(control_request()),
          encode(ControlRequest{1, {}}),
          encode(control_reply())};
}

inline std::vector<std::vector<std::uint8_t>> link_frames() {
  std::vector<std::vector<std::uint8_t>> frames;
  // The frames keep the order of link_messages, one for each message.
  for (const auto& message : link_messages()) frames.push_back(encode_link_message(message));
  return frames;
}

// The seed corpus of the fuzz targets (fuzz/corpus): a file name under link/ or local/ and the
// whole frame whose payload the file holds, one of every link type and every local kind.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seed_frames() {
  // Each name belongs to the message at the same index in link_messages: "items_empty" is the
  // eleventh name and the eleventh message is the LinkItems without items.
  static const char* const kLinkNames[] = {"hello",   "challenge", "proof",       "ready",
                                           "refused", "bind",      "bind_reply",  "unbind",
                                           "attach",  "items",     "items_empty", "ack",
                                           "end",     "keepalive", "cnos",        "cnos_mode",
                                           "cnos_reply"};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  const auto messages = link_messages();
  // The second condition keeps the index inside the name list. A message without a name gets no
  // seed, and the size check in the seed corpus test then fails, because it expects one seed for
  // each link message.
  for (std::size_t i = 0; i < messages.size() && i < std::size(kLinkNames); ++i) {
    // The part before the slash is the corpus folder, and the seed corpus test builds its keys
    // from the files in the same form.
    seeds.emplace_back(std::string("link/") + kLinkNames[i], encode_link_message(messages[i]));
  }
  // The seed corpus test expects exactly eight local seeds besides the link ones, so adding or
  // dropping one here means changing that number too.
  seeds.emplace_back("local/hello", encode(hello()));
  seeds.emplace_back("local/hello_reply", encode(hello_reply()));
  seeds.emplace_back("local/verb_request", encode(verb_request(Entry::kAppc)));
  seeds.emplace_back("local/verb_reply", encode(verb_reply()));
  seeds.emplace_back("local/call_request", encode(call_request()));
  seeds.emplace_back("local/call_reply", encode(call_reply()));
  seeds.emplace_back("local/control_request", encode(control_request()));
  seeds.emplace_back("local/control_reply", encode(control_reply()));
  return seeds;
}

// The span points into the frame and copies nothing, so the frame must outlive it; a span kept
// from a temporary frame would dangle. The frame must also be at least kFrameHeaderSize long,
// since subspan past the end is undefined.
inline std::span<const std::uint8_t> payload_of(const std::vector<std::uint8_t>& frame) {
  return std::span(frame).subspan(kFrameHeaderSize);
}

}  // namespace tavrin::wire::samples
