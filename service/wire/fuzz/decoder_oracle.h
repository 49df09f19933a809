// What every decoded frame must satisfy, shared by the fuzz targets and the wire unit tests.
//
// A payload (the bytes after a frame's 4-byte header) goes to the decoders. Rejecting it is always
// fine. Accepting it obliges the decoder to have understood all of it: the message re-encodes to a
// frame whose header gives the payload's length and whose payload is exactly the input (both
// encodings are canonical: every byte read is a field, booleans and enums are checked). The local
// protocol has one decoder per message kind; at most one of them may accept a payload.
//
// Nothing here keeps state; a check only reads its input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/link_protocol.h"
#include "wire/local_protocol.h"

namespace tavrin::wire::oracle {

enum class Verdict { kRejected, kAccepted, kBroken };

struct Finding {
  Verdict verdict = Verdict::kRejected;
  const char* reason = "";  // why a kBroken verdict was given
};

// Whether frame is a whole frame whose payload is exactly payload.
inline bool frame_carries(const std::vector<std::uint8_t>& frame,
                          std::span<const std::uint8_t> payload) {
  return frame.size() == kFrameHeaderSize + payload.size() &&
         frame_payload_length(frame.data()) == payload.size() &&
         std::equal(payload.begin(), payload.end(), frame.begin() + kFrameHeaderSize);
}

inline Finding check_link_payload(std::span<const std::uint8_t> payload) {
  const auto message = decode_link_message(payload);
  if (!message) return {};
  const auto frame = encode_link_message(*message);
  if (!frame_carries(frame, payload)) {
    return {Verdict::kBroken, "an accepted link payload does not re-encode to itself"};
  }
  return {Verdict::kAccepted, ""};
}

namespace detail {

template <class Message>
void check_local_as(std::span<const std::uint8_t> payload, int& accepted, Finding& finding) {
  Message message;
  if (!decode(payload, message)) return;
  ++accepted;
  if (!frame_carries(encode(message), payload)) {
    finding = {Verdict::kBroken, "an accepted local payload does not re-encode to itself"};
  }
}

}  // namespace detail

inline Finding check_local_payload(std::span<const std::uint8_t> payload) {
  int accepted = 0;
  Finding finding;
  detail::check_local_as<Hello>(payload, accepted, finding);
  detail::check_local_as<HelloReply>(payload, accepted, finding);
  detail::check_local_as<VerbRequest>(payload, accepted, finding);
  detail::check_local_as<VerbReply>(payload, accepted, finding);
  detail::check_local_as<CallRequest>(payload, accepted, finding);
  detail::check_local_as<CallReply>(payload, accepted, finding);
  detail::check_local_as<RecordAhead>(payload, accepted, finding);
  detail::check_local_as<AheadTaken>(payload, accepted, finding);
  detail::check_local_as<SendBehindEnded>(payload, accepted, finding);
  detail::check_local_as<PassReceive>(payload, accepted, finding);
  detail::check_local_as<ControlRequest>(payload, accepted, finding);
  detail::check_local_as<ControlReply>(payload, accepted, finding);
  if (finding.verdict == Verdict::kBroken) return finding;
  if (accepted > 1) return {Verdict::kBroken, "more than one local decoder accepted a payload"};
  return {accepted == 1 ? Verdict::kAccepted : Verdict::kRejected, ""};
}

}  // namespace tavrin::wire::oracle

// The fuzz targets' bodies (link_decoder_fuzz.cpp, local_decoder_fuzz.cpp): they abort, with the
// reason on standard error, when a check finds a broken verdict, so that the fuzzer keeps the input.
int tavrin_fuzz_link_decoder(const std::uint8_t* data, std::size_t size);
int tavrin_fuzz_local_decoder(const std::uint8_t* data, std::size_t size);
