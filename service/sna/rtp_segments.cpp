#include "sna/rtp_segments.h"

#include <optional>

namespace tavrin::sna {
namespace {

constexpr std::size_t kBodyBase = thdr::kSegmentHeaderSize;  // body offset 0 is segment offset 2

DecodeError at(Fault fault, std::size_t body_offset) { return {fault, kBodyBase + body_offset}; }

// Reads zero padding up to the body offset end (or the body's end); refuses a non-zero byte.
std::optional<DecodeError> zeros_until(Reader& in, std::size_t end) {
  while (in.position() < end) {
    std::uint8_t pad = 0;
    if (!in.u8(pad)) return at(Fault::kTruncated, in.position());
    if (pad != 0) return at(Fault::kBadValue, in.position() - 1);
  }
  return std::nullopt;
}

// The segment offset of body offset p, rounded up to a multiple of four, back in body offsets.
std::size_t aligned_body_offset(std::size_t p) { return (kBodyBase + p + 3) / 4 * 4 - kBodyBase; }

// LT control vectors up to body offset end; with padded, each is followed by zeros to a
// multiple of four.
std::optional<DecodeError> lt_vectors(Reader& in, std::size_t end, bool padded,
                                      std::vector<Bytes>& vectors) {
  while (in.position() < end) {
    const std::size_t start = in.position();
    std::uint8_t length = 0;
    in.u8(length);
    if (length < 2) return at(Fault::kBadLength, start);
    if (start + length > end) return at(Fault::kTruncated, start);
    Bytes cv{length};
    Bytes rest;
    in.raw(length - 1u, rest);
    cv.insert(cv.end(), rest.begin(), rest.end());
    vectors.push_back(std::move(cv));
    if (padded) {
      if (auto e = zeros_until(in, std::min(end, aligned_body_offset(in.position())))) return e;
    }
  }
  return std::nullopt;
}

void put_fields(Writer& out, const std::vector<std::uint32_t>& fields) {
  for (const auto field : fields) out.u32(field);
}

Segment segment_of(std::uint8_t type, Writer& body) {
  // pad so that header plus body fill whole 4-byte units
  while ((kBodyBase + body.size()) % 4 != 0) body.u8(0);
  return {type, body.take()};
}

template <class T>
Decoded<T> exact(const Segment& segment, std::uint8_t type, std::size_t body_size) {
  if (segment.type != type) return DecodeError{Fault::kUnknownFormat, thdr::kSegmentType};
  if (segment.body.size() < body_size) return at(Fault::kTruncated, segment.body.size());
  if (segment.body.size() > body_size) return at(Fault::kTrailingBytes, body_size);
  return T{};
}

}  // namespace

Bytes lt_cv(std::uint8_t key, ByteView value) {
  Bytes cv{static_cast<std::uint8_t>(value.size() + 2), key};
  cv.insert(cv.end(), value.begin(), value.end());
  return cv;
}

Segment to_segment(const SetupSegment& s) {
  Writer body;
  body.u16(s.version);
  body.u8(s.flags);
  body.raw(s.reserved);
  for (const auto& cv : s.vectors) {
    body.raw(cv);
    while ((kBodyBase + body.size()) % 4 != 0) body.u8(0);
  }
  return segment_of(rtp::kSetupSegment, body);
}

Segment to_segment(const StatusSegment& s) {
  Writer body;
  body.u8(static_cast<std::uint8_t>((s.gap ? rtp::kStatusGap : 0) |
                                    (s.idle ? rtp::kStatusIdle : 0) |
                                    (s.other_flags & ~(rtp::kStatusGap | rtp::kStatusIdle))));
  body.u8(static_cast<std::uint8_t>(s.blocks.size()));
  body.u16(s.report_number);
  body.u16(s.echo);
  body.u32(s.rseq);
  body.raw(s.reserved);
  for (const auto& block : s.blocks) {
    body.u32(block.begin);
    body.u32(block.end);
  }
  return segment_of(rtp::kStatusSegment, body);
}

Segment to_segment(const ClientOobSegment& s) {
  Writer body;
  body.u16(s.bits);
  return segment_of(rtp::kClientOobSegment, body);
}

Segment to_segment(const ConnectionIdSegment& s) {
  Writer body;
  body.u16(s.reserved);
  body.raw(s.tcid);
  return segment_of(rtp::kConnectionIdSegment, body);
}

Segment to_segment(const ConnectionFaultSegment& s) {
  Writer body;
  body.u16(s.reserved);
  body.u32(s.sense);
  return segment_of(rtp::kConnectionFaultSegment, body);
}

Segment to_segment(const SwitchingSegment& s) {
  Writer body;
  body.u16(s.reserved);
  const std::size_t info = body.size();
  body.u8(0);  // length, patched below
  body.u8(rtp::kSwitchingInfoKey);
  body.u8(s.info_flags);
  body.u8(s.info_reserved);
  body.u32(s.max_packet);
  body.u32(s.path_switch_time);
  body.u32(s.alive_timer);
  for (const auto& cv : s.info_vectors) body.raw(cv);
  body.patch_u8(info, static_cast<std::uint8_t>(body.size() - info));
  while ((kBodyBase + body.size()) % 4 != 0) body.u8(0);
  const std::size_t route = body.size();
  body.u8(0);  // length, patched below
  body.u8(rtp::kReturnRouteKey);
  body.u8(s.route_flags);
  body.u8(static_cast<std::uint8_t>(s.tg_descriptors.size()));
  for (const auto& cv : s.tg_descriptors) body.raw(cv);
  body.patch_u8(route, static_cast<std::uint8_t>(body.size() - route));
  return segment_of(rtp::kSwitchingSegment, body);
}

Segment to_segment(const ArbSegment& s) {
  Writer body;
  body.u8(static_cast<std::uint8_t>((static_cast<unsigned>(s.type) << rtp::kArbTypeShift) |
                                    ((s.action << rtp::kArbActionShift) & rtp::kArbActionMask) |
                                    (s.parity ? rtp::kArbParity : 0) |
                                    (s.mode & rtp::kArbModeMask)));
  body.u8(static_cast<std::uint8_t>((s.request_correlator << 4) | (s.reply_correlator & 0x0F)));
  put_fields(body, s.fields);
  return segment_of(rtp::kArbSegment, body);
}

Decoded<SetupSegment> parse_setup(const Segment& segment) {
  if (segment.type != rtp::kSetupSegment)
    return DecodeError{Fault::kUnknownFormat, thdr::kSegmentType};
  Reader in(segment.body);
  SetupSegment s;
  ByteView reserved;
  if (!in.u16(s.version) || !in.u8(s.flags) || !in.raw(3, reserved))
    return at(Fault::kTruncated, in.position());
  std::copy(reserved.begin(), reserved.end(), s.reserved.begin());
  if (auto e = lt_vectors(in, segment.body.size(), true, s.vectors)) return *e;
  return s;
}

Decoded<StatusSegment> parse_status(const Segment& segment) {
  if (segment.type != rtp::kStatusSegment)
    return DecodeError{Fault::kUnknownFormat, thdr::kSegmentType};
  Reader in(segment.body);
  StatusSegment s;
  std::uint8_t flags = 0;
  std::uint8_t count = 0;
  ByteView reserved;
  if (!in.u8(flags) || !in.u8(count) || !in.u16(s.report_number) || !in.u16(s.echo) ||
      !in.u32(s.rseq) || !in.raw(8, reserved)) {
    return at(Fault::kTruncated, in.position());
  }
  s.gap = (flags & rtp::kStatusGap) != 0;
  s.idle = (flags & rtp::kStatusIdle) != 0;
  s.other_flags = flags & ~(rtp::kStatusGap | rtp::kStatusIdle);
  std::copy(reserved.begin(), reserved.end(), s.reserved.begin());
  if (in.remaining() < count * rtp::kStatusBlockSize) return at(Fault::kTruncated, in.position());
  if (in.remaining() > count * rtp::kStatusBlockSize) {
    return at(Fault::kTrailingBytes, in.position() + count * rtp::kStatusBlockSize);
  }
  for (unsigned i = 0; i < count; ++i) {
    ReceivedBlock block;
    in.u32(block.begin);
    in.u32(block.end);
    s.blocks.push_back(block);
  }
  return s;
}

Decoded<ClientOobSegment> parse_client_oob(const Segment& segment) {
  auto s = exact<ClientOobSegment>(segment, rtp::kClientOobSegment, 2);
  if (!s) return s;
  Reader in(segment.body);
  in.u16(s.value().bits);
  return s;
}

Decoded<ConnectionIdSegment> parse_connection_id(const Segment& segment) {
  auto s = exact<ConnectionIdSegment>(segment, rtp::kConnectionIdSegment, 2 + thdr::kTcidWidth);
  if (!s) return s;
  Reader in(segment.body);
  ByteView tcid;
  in.u16(s.value().reserved);
  in.raw(thdr::kTcidWidth, tcid);
  std::copy(tcid.begin(), tcid.end(), s.value().tcid.begin());
  return s;
}

Decoded<ConnectionFaultSegment> parse_connection_fault(const Segment& segment) {
  auto s = exact<ConnectionFaultSegment>(segment, rtp::kConnectionFaultSegment, 6);
  if (!s) return s;
  Reader in(segment.body);
  in.u16(s.value().reserved);
  in.u32(s.value().sense);
  return s;
}

Decoded<SwitchingSegment> parse_switching(const Segment& segment) {
  if (segment.type != rtp::kSwitchingSegment)
    return DecodeError{Fault::kUnknownFormat, thdr::kSegmentType};
  Reader in(segment.body);
  SwitchingSegment s;
  if (!in.u16(s.reserved)) return at(Fault::kTruncated, in.position());

  const std::size_t info = in.position();
  std::uint8_t length = 0;
  std::uint8_t key = 0;
  if (!in.u8(length) || !in.u8(key)) return at(Fault::kTruncated, info);
  if (key != rtp::kSwitchingInfoKey) return at(Fault::kUnknownFormat, info + rtp::kInfoKey);
  if (length < rtp::kInfoVectors) return at(Fault::kBadLength, info);
  if (info + length > segment.body.size()) return at(Fault::kTruncated, info);
  in.u8(s.info_flags);
  in.u8(s.info_reserved);
  in.u32(s.max_packet);
  in.u32(s.path_switch_time);
  in.u32(s.alive_timer);
  if (auto e = lt_vectors(in, info + length, false, s.info_vectors)) return *e;
  if (auto e = zeros_until(in, std::min(segment.body.size(), aligned_body_offset(in.position()))))
    return *e;

  const std::size_t route = in.position();
  std::uint8_t count = 0;
  if (!in.u8(length) || !in.u8(key)) return at(Fault::kTruncated, route);
  if (key != rtp::kReturnRouteKey) return at(Fault::kUnknownFormat, route + rtp::kRouteKey);
  if (length < rtp::kRouteVectors) return at(Fault::kBadLength, route);
  if (route + length > segment.body.size()) return at(Fault::kTruncated, route);
  in.u8(s.route_flags);
  in.u8(count);
  if (auto e = lt_vectors(in, route + length, false, s.tg_descriptors)) return *e;
  if (s.tg_descriptors.size() != count) return at(Fault::kBadValue, route + rtp::kRouteCount);
  if (auto e = zeros_until(in, aligned_body_offset(in.position()))) return *e;
  if (!in.at_end()) return at(Fault::kTrailingBytes, in.position());
  return s;
}

Decoded<ArbSegment> parse_arb(const Segment& segment) {
  if (segment.type != rtp::kArbSegment)
    return DecodeError{Fault::kUnknownFormat, thdr::kSegmentType};
  Reader in(segment.body);
  ArbSegment s;
  std::uint8_t kind = 0;
  std::uint8_t correlators = 0;
  if (!in.u8(kind) || !in.u8(correlators)) return at(Fault::kTruncated, in.position());
  s.type = static_cast<ArbType>((kind & rtp::kArbTypeMask) >> rtp::kArbTypeShift);
  s.action = static_cast<std::uint8_t>((kind & rtp::kArbActionMask) >> rtp::kArbActionShift);
  s.parity = (kind & rtp::kArbParity) != 0;
  s.mode = kind & rtp::kArbModeMask;
  s.request_correlator = static_cast<std::uint8_t>(correlators >> 4);
  s.reply_correlator = correlators & 0x0F;
  const std::size_t count = s.type == ArbType::kSetup ? 4 : 2;
  if (in.remaining() < count * 4) return at(Fault::kTruncated, in.position());
  if (in.remaining() > count * 4) return at(Fault::kTrailingBytes, in.position() + count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t field = 0;
    in.u32(field);
    s.fields.push_back(field);
  }
  return s;
}

const Segment* find_segment(const Thdr& thdr, std::uint8_t type) {
  for (const auto& segment : thdr.segments) {
    if (segment.type == type) return &segment;
  }
  return nullptr;
}

}  // namespace tavrin::sna
