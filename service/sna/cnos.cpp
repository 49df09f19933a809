/*
 * Writes a CNOS variable from a Cnos and reads one back in the same field order. The encoder fills
 * in LL last; the decoder settles LL first and then works in a Reader cut to that length, so the
 * name is measured against the variable and not against what follows it.
 */
#include "sna/cnos.h"

#include "sna/gds.h"

namespace tavrin::sna {

Bytes encode_cnos(const Cnos& c) {
  if (c.mode_name.size() > cnos::kMaxModeName) return {};
  Writer out;
  out.u16(0);  // LL, patched below
  out.u16(gds::kCnos);
  out.u8(c.service);
  out.u8(c.reply_modifier);
  out.u8(c.action);
  out.u8(c.drain);
  out.u8(c.responsibility);
  out.u16(c.session_limit);
  out.u16(c.source_winners);
  out.u16(c.target_winners);
  out.u8(static_cast<std::uint8_t>(c.mode_name.size()));
  out.ebcdic(c.mode_name);
  out.patch_u16(gds::kLength, static_cast<std::uint16_t>(out.size()));
  return out.take();
}

Decoded<Cnos> decode_cnos(ByteView input) {
  Reader in(input);
  std::uint16_t ll = 0;
  std::uint16_t id = 0;
  if (!in.u16(ll) || !in.u16(id)) return in.truncated();
  if (id != gds::kCnos) return DecodeError{Fault::kUnknownFormat, gds::kId};
  if ((ll & gds::kContinued) != 0) return DecodeError{Fault::kUnsupported, gds::kLength};
  if (ll < cnos::kFixedSize) return DecodeError{Fault::kBadLength, gds::kLength};
  if (ll > input.size()) return DecodeError{Fault::kTruncated, input.size()};
  Reader body(input.first(ll));
  body.skip(gds::kHeaderSize);
  Cnos c;
  std::uint8_t name_length = 0;
  // The check against kFixedSize leaves twelve bytes after LL and ID, just what the reads down to
  // name_length take, so their results need no test.
  body.u8(c.service);
  body.u8(c.reply_modifier);
  body.u8(c.action);
  body.u8(c.drain);
  body.u8(c.responsibility);
  body.u16(c.session_limit);
  body.u16(c.source_winners);
  body.u16(c.target_winners);
  body.u8(name_length);
  if (name_length > cnos::kMaxModeName) return DecodeError{Fault::kBadValue, cnos::kModeName};
  if (body.remaining() < name_length) return DecodeError{Fault::kTruncated, cnos::kModeName};
  // With LL 24 and a name length of 5, eight bytes remain and the fault is put at 16 + 5 = 21.
  if (body.remaining() > name_length)
    return DecodeError{Fault::kTrailingBytes, cnos::kFixedSize + name_length};
  body.ebcdic(name_length, c.mode_name);
  return {c, input.subspan(ll)};
}

}  // namespace tavrin::sna
