/*
 * Encodes and decodes a whole NLP: the NHDR, then either a function header byte or a THDR with its
 * optional qualifier and segments, then the data. The switching mode in the NHDR picks between the
 * two layouts. A THDR states its own length and that of the data, and the decoder holds both
 * against the bytes present. Reserved bits are kept and derived flags are checked, so that an
 * accepted NLP can encode back to the same bytes.
 */
#include "sna/nlp.h"

#include <algorithm>
#include <optional>

namespace tavrin::sna {
namespace {

// A segment's length is one byte counting 4-byte units, so 1020 bytes is the most it can state.
constexpr std::size_t kMaxSegmentSize = 255 * 4;

void encode_nhdr(const Nhdr& h, Writer& out) {
  out.u8(static_cast<std::uint8_t>((static_cast<unsigned>(h.mode) << nhdr::kModeShift) |
                                   (static_cast<unsigned>(h.priority) << nhdr::kPriorityShift) |
                                   (h.reserved0 & nhdr::kReserved0Mask)));
  out.u8(static_cast<std::uint8_t>(
      (h.function_type << nhdr::kFunctionTypeShift) |
      (h.time_sensitive ? nhdr::kTimeSensitive : 0) | (h.slowdown1 ? nhdr::kSlowdown1 : 0) |
      (h.slowdown2 ? nhdr::kSlowdown2 : 0) | (h.reserved1 & nhdr::kReserved1Mask)));
  // The first kRouteEnd byte closes the route, so h.route must not contain that value: decode_nhdr
  // would stop there and read the rest as after_route.
  out.raw(h.route);
  out.u8(nhdr::kRouteEnd);
  out.raw(h.after_route);
}

// Returns false when the qualifier, a segment or the whole header is too long for its length
// field. By then out may hold part of a header, which encode_nlp throws away.
bool encode_thdr(const Thdr& h, std::size_t data_length, Writer& out) {
  const std::size_t start = out.size();
  out.raw(h.tcid);
  out.u8(static_cast<std::uint8_t>(
      (h.setup ? thdr::kSetup : 0) | (h.start_of_message ? thdr::kStartOfMessage : 0) |
      (h.end_of_message ? thdr::kEndOfMessage : 0) |
      (h.status_requested ? thdr::kStatusRequested : 0) | (h.reply_asap ? thdr::kReplyAsap : 0) |
      (h.no_retransmit ? thdr::kNoRetransmit : 0) | (h.reserved8 & thdr::kReserved8Mask)));
  out.u8(static_cast<std::uint8_t>((h.last_message ? thdr::kLastMessage : 0) |
                                   (h.qualifier.empty() ? 0 : thdr::kQualifierPresent) |
                                   (h.segments.empty() ? 0 : thdr::kSegmentsPresent) |
                                   (h.reserved9 & thdr::kReserved9Mask)));
  const std::size_t offset_field = out.size();
  out.u16(0);
  out.u32(static_cast<std::uint32_t>(data_length));
  out.u32(h.bsn);
  if (!h.qualifier.empty()) {
    if (h.qualifier.size() > 255) return false;
    const std::size_t cqf = out.size();
    // Written as it stands: its first byte must already be its own length, the form in which
    // decode_thdr stores it.
    out.raw(h.qualifier);
    if (choice::kCqfPaddedTo4) out.pad4(cqf);
  }
  for (const auto& segment : h.segments) {
    // Rounded up with the length and type bytes included: a 7-byte body makes 9, padded to 12, so
    // the length byte is 3. The decoder cannot tell padding from body and gives back 10 bytes.
    const std::size_t size = (thdr::kSegmentHeaderSize + segment.body.size() + 3) / 4 * 4;
    if (size > kMaxSegmentSize) return false;
    const std::size_t begin = out.size();
    out.u8(static_cast<std::uint8_t>(size / 4));
    out.u8(segment.type);
    out.raw(segment.body);
    out.pad4(begin);
  }
  const std::size_t length = out.size() - start;
  if (length / 4 > 0xFFFF) return false;
  out.patch_u16(offset_field, static_cast<std::uint16_t>(length / 4));
  return true;
}

// Reads the NHDR; leaves the reader after it.
std::optional<DecodeError> decode_nhdr(Reader& in, Nhdr& h) {
  std::uint8_t b0 = 0;
  std::uint8_t b1 = 0;
  if (!in.u8(b0)) return in.truncated();
  const unsigned mode = (b0 & nhdr::kModeMask) >> nhdr::kModeShift;
  if (mode != static_cast<unsigned>(SwitchingMode::kAnr) &&
      mode != static_cast<unsigned>(SwitchingMode::kFunctionRouting)) {
    return DecodeError{Fault::kUnknownFormat, nhdr::kModePriority};
  }
  h.mode = static_cast<SwitchingMode>(mode);
  h.priority = static_cast<Priority>((b0 & nhdr::kPriorityMask) >> nhdr::kPriorityShift);
  h.reserved0 = b0 & nhdr::kReserved0Mask;
  if (!in.u8(b1)) return in.truncated();
  h.function_type =
      static_cast<std::uint8_t>((b1 & nhdr::kFunctionTypeMask) >> nhdr::kFunctionTypeShift);
  h.time_sensitive = (b1 & nhdr::kTimeSensitive) != 0;
  h.slowdown1 = (b1 & nhdr::kSlowdown1) != 0;
  h.slowdown2 = (b1 & nhdr::kSlowdown2) != 0;
  h.reserved1 = b1 & nhdr::kReserved1Mask;
  for (;;) {
    std::uint8_t b = 0;
    if (!in.u8(b)) return in.truncated();
    if (b == nhdr::kRouteEnd) break;
    h.route.push_back(b);
  }
  for (auto& b : h.after_route) {
    if (!in.u8(b)) return in.truncated();
  }
  return std::nullopt;
}

std::optional<DecodeError> decode_thdr(Reader& in, Thdr& h, std::uint32_t& data_length) {
  const std::size_t start = in.position();
  ByteView tcid;
  std::uint8_t b8 = 0;
  std::uint8_t b9 = 0;
  std::uint16_t offset = 0;
  if (!in.raw(thdr::kTcidWidth, tcid) || !in.u8(b8) || !in.u8(b9) || !in.u16(offset) ||
      !in.u32(data_length) || !in.u32(h.bsn)) {
    return in.truncated();
  }
  std::copy(tcid.begin(), tcid.end(), h.tcid.begin());
  h.setup = (b8 & thdr::kSetup) != 0;
  h.start_of_message = (b8 & thdr::kStartOfMessage) != 0;
  h.end_of_message = (b8 & thdr::kEndOfMessage) != 0;
  h.status_requested = (b8 & thdr::kStatusRequested) != 0;
  h.reply_asap = (b8 & thdr::kReplyAsap) != 0;
  h.no_retransmit = (b8 & thdr::kNoRetransmit) != 0;
  h.reserved8 = b8 & thdr::kReserved8Mask;
  h.last_message = (b9 & thdr::kLastMessage) != 0;
  h.reserved9 = b9 & thdr::kReserved9Mask;

  const std::size_t length = std::size_t{offset} * 4;
  // Tested first because the subtraction below is unsigned. The fixed part is already read, so
  // only the rest of the header is compared with what remains.
  if (length < thdr::kFixedSize) return DecodeError{Fault::kBadLength, start + thdr::kOffset};
  if (length - thdr::kFixedSize > in.remaining())
    return DecodeError{Fault::kTruncated, start + thdr::kOffset};
  const std::size_t end = start + length;

  if ((b9 & thdr::kQualifierPresent) != 0) {
    const std::size_t cqf = in.position();
    std::uint8_t cv_length = 0;
    // The reader knows only the end of the input, so each step is also held against end, to keep
    // the qualifier from running into the data.
    if (in.position() == end || !in.u8(cv_length)) return DecodeError{Fault::kTruncated, cqf};
    if (cv_length < 2) return DecodeError{Fault::kBadLength, cqf};
    if (cqf + cv_length > end) return DecodeError{Fault::kTruncated, cqf};
    h.qualifier.push_back(cv_length);
    Bytes rest;
    in.raw(cv_length - 1u, rest);
    h.qualifier.insert(h.qualifier.end(), rest.begin(), rest.end());
    if (choice::kCqfPaddedTo4) {
      while ((in.position() - cqf) % 4 != 0) {
        std::uint8_t pad = 0;
        if (in.position() == end || !in.u8(pad))
          return DecodeError{Fault::kTruncated, in.position()};
        // The padding is not stored in the Thdr, so a non-zero byte would be lost on encoding
        // again.
        if (pad != 0) return DecodeError{Fault::kBadValue, in.position() - 1};
      }
    }
  }
  const bool segments_flag = (b9 & thdr::kSegmentsPresent) != 0;
  // encode_thdr sets the flag exactly when there are segments, so a flag that disagrees with the
  // bytes present is refused both ways.
  if (segments_flag && in.position() == end)
    return DecodeError{Fault::kBadLength, start + thdr::kOffset};
  if (!segments_flag && in.position() != end)
    return DecodeError{Fault::kBadLength, start + thdr::kOffset};
  while (in.position() < end) {
    const std::size_t at = in.position();
    std::uint8_t units = 0;
    Segment segment;
    in.u8(units);
    // Zero units would make the body size below wrap round. After this check and the next, the
    // type and body lie within the THDR, so their reads go untested.
    if (units == 0) return DecodeError{Fault::kBadLength, at};
    if (at + units * 4u > end) return DecodeError{Fault::kTruncated, at};
    in.u8(segment.type);
    in.raw(units * 4u - thdr::kSegmentHeaderSize, segment.body);
    h.segments.push_back(std::move(segment));
  }
  return std::nullopt;
}

}  // namespace

Bytes encode_nlp(const Nhdr& nhdr, const Thdr& thdr, ByteView data) {
  Writer out;
  encode_nhdr(nhdr, out);
  // An empty result means failure, since an encoded NLP has at least its NHDR.
  if (!encode_thdr(thdr, data.size(), out)) return {};
  out.raw(data);
  return out.take();
}

// Nothing here states the data's length: decode_nlp takes all that follows the function header.
Bytes encode_fr_nlp(const Nhdr& nhdr, std::uint8_t function_header, ByteView data) {
  Writer out;
  encode_nhdr(nhdr, out);
  out.u8(function_header);
  out.raw(data);
  return out.take();
}

Bytes encode_xid_done(std::uint8_t function_header) {
  Nhdr h;
  h.mode = SwitchingMode::kFunctionRouting;
  h.priority = Priority::kNetwork;
  h.function_type = nhdr::kFunctionTypeLdlc;
  return encode_fr_nlp(h, function_header);
}

Decoded<Nlp> decode_nlp(ByteView information) {
  Reader in(information);
  Nlp nlp;
  if (auto error = decode_nhdr(in, nlp.nhdr)) return *error;
  if (nlp.nhdr.mode == SwitchingMode::kFunctionRouting) {
    if (!in.u8(nlp.function_header)) return in.truncated();
    nlp.data = in.rest();
    return nlp;
  }
  std::uint32_t data_length = 0;
  const std::size_t thdr_start = in.position();
  if (auto error = decode_thdr(in, nlp.thdr, data_length)) return *error;
  // The stated length must match exactly. With 100 stated, 98 bytes left is a truncation reported
  // at the length field, and 103 is trailing bytes reported at the first extra one.
  if (in.remaining() < data_length)
    return DecodeError{Fault::kTruncated, thdr_start + thdr::kDataLength};
  if (in.remaining() > data_length)
    return DecodeError{Fault::kTrailingBytes, in.position() + data_length};
  nlp.data = in.rest();
  return nlp;
}

}  // namespace tavrin::sna
