/*
 * Writes a logical record or GDS variable as length-prefixed segments and joins such segments back
 * into one value. Both encoders go through put_segments and both decoders through get_segments;
 * the two formats differ only in the ID of the first segment. Joining drops the segment
 * boundaries, so encoding a decoded value again may cut it in other places than the input did.
 */
#include "sna/gds.h"

#include <algorithm>
#include <optional>

namespace tavrin::sna {
namespace {

// LL-prefixed segments of data, the first with the ID after its LL when with_id.
void put_segments(Writer& out, ByteView data, bool with_id, std::uint16_t id) {
  std::size_t done = 0;
  bool first = true;
  // Tested at the end so that an empty record still gets its one header. A 40000-byte variable
  // goes out as LL X'FFFF' with 32763 bytes, then LL X'1C47' with the remaining 7237.
  do {
    const std::size_t header = gds::kLlSize + (first && with_id ? 2 : 0);
    const std::size_t chunk = std::min(data.size() - done, gds::kMaxSegment - header);
    const bool more = done + chunk < data.size();
    out.u16(static_cast<std::uint16_t>((more ? gds::kContinued : 0) | (header + chunk)));
    if (first && with_id) out.u16(id);
    out.raw(data.subspan(done, chunk));
    done += chunk;
    first = false;
  } while (done < data.size());
}

// Reads the segments; the first one's header is first_header bytes (LL, and the ID if any).
std::optional<DecodeError> get_segments(Reader& in, std::size_t first_header, std::uint16_t* id,
                                        Bytes& data) {
  bool first = true;
  for (;;) {
    const std::size_t at = in.position();
    std::uint16_t ll = 0;
    if (!in.u16(ll)) return in.truncated();
    const std::size_t length = ll & gds::kLengthMask;
    const std::size_t header = first ? first_header : gds::kLlSize;
    // Checked before length - header below, which is unsigned and would wrap round. A first LL of
    // 3 fails for a variable but passes as a logical record with one data byte.
    if (length < header) return DecodeError{Fault::kBadLength, at};
    if (first && id != nullptr && !in.u16(*id)) return DecodeError{Fault::kTruncated, at};
    ByteView chunk;
    if (!in.raw(length - header, chunk)) return DecodeError{Fault::kTruncated, at};
    data.insert(data.end(), chunk.begin(), chunk.end());
    if ((ll & gds::kContinued) == 0) return std::nullopt;
    first = false;
  }
}

}  // namespace

Bytes encode_gds(std::uint16_t id, ByteView data) {
  Writer out;
  put_segments(out, data, true, id);
  return out.take();
}

Bytes encode_logical_record(ByteView data) {
  Writer out;
  put_segments(out, data, false, 0);
  return out.take();
}

Decoded<GdsVariable> decode_gds(ByteView input) {
  Reader in(input);
  GdsVariable variable;
  if (auto e = get_segments(in, gds::kHeaderSize, &variable.id, variable.data)) return *e;
  return {std::move(variable), in.rest()};
}

Decoded<Bytes> decode_logical_record(ByteView input) {
  Reader in(input);
  Bytes data;
  if (auto e = get_segments(in, gds::kLlSize, nullptr, data)) return *e;
  return {std::move(data), in.rest()};
}

}  // namespace tavrin::sna
