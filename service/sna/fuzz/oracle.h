// What every decoded SNA frame must satisfy, shared by the fuzz targets and their corpus driver.
//
// An input goes to the decoders of one family. Rejecting it is always fine. Accepting it
// obliges the decoder to have understood all of it: the value encodes back to exactly the bytes
// it was read from (every field is kept, reserved bits included). GDS variables and logical
// records may be split into segments anywhere, so for them the value read must encode to bytes
// that read back to the same value.
//
// Nothing here keeps state; a check only reads its input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sna/bind.h"
#include "sna/cnos.h"
#include "sna/fmh.h"
#include "sna/gds.h"
#include "sna/llc.h"
#include "sna/nlp.h"
#include "sna/piu.h"
#include "sna/route_setup.h"
#include "sna/rtp_segments.h"
#include "sna/ru.h"
#include "sna/xid3.h"

namespace tavrin::sna::oracle {

enum class Verdict { kRejected, kAccepted, kBroken };

struct Finding {
  Verdict verdict = Verdict::kRejected;
  const char* reason = "";  // why a kBroken verdict was given
};

inline bool same(ByteView a, ByteView b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The bytes a decoder that reads a unit at the front of input consumed.
inline ByteView consumed(ByteView input, ByteView rest) {
  return input.first(input.size() - rest.size());
}

inline Finding check_link(ByteView input) {
  const auto frame = decode_llc(input);
  if (!frame) return {};
  if (!same(encode_llc(frame->header, frame->information), input)) {
    return {Verdict::kBroken, "an accepted LLC frame does not re-encode to itself"};
  }
  if (frame->header.kind == LlcKind::kXid) {
    const auto xid = decode_xid3(frame->information);
    if (xid && !same(encode_xid3(xid.value()), frame->information)) {
      return {Verdict::kBroken, "an accepted XID3 does not re-encode to itself"};
    }
    if (xid) {
      for (const auto& cv : xid->control_vectors) {
        if (cv.key == xid3::kCvNetworkName) (void)parse_network_name(cv);
      }
    }
  }
  return {Verdict::kAccepted, ""};
}

template <class Parsed>
bool segment_builds_back(const Segment& segment, const Decoded<Parsed>& parsed) {
  return !parsed || to_segment(parsed.value()) == segment;
}

inline Finding check_nlp(ByteView input) {
  const auto nlp = decode_nlp(input);
  if (!nlp) return {};
  const Bytes again = nlp->nhdr.mode == SwitchingMode::kFunctionRouting
                          ? encode_fr_nlp(nlp->nhdr, nlp->function_header, nlp->data)
                          : encode_nlp(nlp->nhdr, nlp->thdr, nlp->data);
  if (!same(again, input))
    return {Verdict::kBroken, "an accepted NLP does not re-encode to itself"};
  for (const auto& s : nlp->thdr.segments) {
    bool ok = true;
    switch (s.type) {
      case rtp::kSetupSegment: ok = segment_builds_back(s, parse_setup(s)); break;
      case rtp::kStatusSegment: ok = segment_builds_back(s, parse_status(s)); break;
      case rtp::kClientOobSegment: ok = segment_builds_back(s, parse_client_oob(s)); break;
      case rtp::kConnectionIdSegment: ok = segment_builds_back(s, parse_connection_id(s)); break;
      case rtp::kConnectionFaultSegment:
        ok = segment_builds_back(s, parse_connection_fault(s));
        break;
      case rtp::kSwitchingSegment: ok = segment_builds_back(s, parse_switching(s)); break;
      case rtp::kArbSegment: ok = segment_builds_back(s, parse_arb(s)); break;
      default: break;
    }
    if (!ok) return {Verdict::kBroken, "an accepted RTP segment does not build back to itself"};
  }
  return {Verdict::kAccepted, ""};
}

inline Finding check_session(ByteView input) {
  const auto piu = decode_piu(input);
  if (!piu) return {};
  if (!same(encode_piu(piu->th, piu->rh, piu->ru), input)) {
    return {Verdict::kBroken, "an accepted PIU does not re-encode to itself"};
  }
  return {Verdict::kAccepted, ""};
}

namespace detail {

// A decoder that reads all of its input, or (with rest) a unit at its front, and an encoder
// that gives back exactly those bytes.
template <class Value, class Encoder>
bool exact(ByteView input, const Decoded<Value>& decoded, Encoder encode, int& accepted) {
  if (!decoded) return true;
  ++accepted;
  return same(encode(decoded.value()), consumed(input, decoded.rest()));
}

}  // namespace detail

inline Finding check_ru(ByteView input) {
  int accepted = 0;
  bool ok =
      detail::exact(input, decode_bind(input), encode_bind, accepted) &&
      detail::exact(input, decode_unbind(input), encode_unbind, accepted) &&
      detail::exact(input, decode_negative_response(input), encode_negative_response, accepted) &&
      detail::exact(input, decode_lustat(input), encode_lustat, accepted) &&
      detail::exact(input, decode_signal(input), encode_signal, accepted) &&
      detail::exact(input, decode_ipm(input), encode_ipm, accepted) &&
      detail::exact(input, decode_fmh5(input), encode_fmh5, accepted) &&
      detail::exact(input, decode_fmh7(input), encode_fmh7, accepted) &&
      detail::exact(input, decode_cnos(input), encode_cnos, accepted);
  if (!ok) return {Verdict::kBroken, "an accepted RU does not re-encode to itself"};

  for (const auto& variable : {decode_gds(input), decode_route_setup(input)}) {
    if (!variable) continue;
    ++accepted;
    const Bytes again = encode_gds(variable->id, variable->data);
    const auto reread = decode_gds(again);
    if (!reread || !reread.rest().empty() || !(reread.value() == variable.value())) {
      return {Verdict::kBroken, "an accepted GDS variable does not read back from its encoding"};
    }
  }
  if (const auto record = decode_logical_record(input)) {
    ++accepted;
    const auto reread = decode_logical_record(encode_logical_record(record.value()));
    if (!reread || !reread.rest().empty() || reread.value() != record.value()) {
      return {Verdict::kBroken, "an accepted logical record does not read back from its encoding"};
    }
  }
  return {accepted > 0 ? Verdict::kAccepted : Verdict::kRejected, ""};
}

}  // namespace tavrin::sna::oracle

// The fuzz targets' bodies (sna_*_fuzz.cpp): they abort, with the reason on standard error,
// when a check finds a broken verdict, so that the fuzzer keeps the input.
int tavrin_fuzz_sna_link(const std::uint8_t* data, std::size_t size);
int tavrin_fuzz_sna_nlp(const std::uint8_t* data, std::size_t size);
int tavrin_fuzz_sna_session(const std::uint8_t* data, std::size_t size);
int tavrin_fuzz_sna_ru(const std::uint8_t* data, std::size_t size);
