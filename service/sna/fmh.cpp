/*
 * Encodes and decodes the Attach and error description headers. Both decoders begin with header(),
 * which settles type and length and cuts a view of just the header, so later reads cannot run into
 * the data behind it. The fields after the TP name carry no tags and are known by position alone,
 * so encode_fmh5 and decode_fmh5 take them in one fixed order, and fields_after_tp records how
 * many there were.
 */
#include "sna/fmh.h"

#include <algorithm>

namespace tavrin::sna {
namespace {

// Checks the length and type bytes of the header at the front of ru; body is the header.
std::optional<DecodeError> header(ByteView ru, std::uint8_t type, std::size_t minimum,
                                  bool& concatenated, ByteView& body) {
  if (ru.size() < 2) return DecodeError{Fault::kTruncated, ru.size()};
  const std::size_t length = ru[fmh::kLength];
  // The type is tested before the length, so a header of another type is reported as an unknown
  // format even when it is too short for this one.
  if ((ru[fmh::kType] & fmh::kTypeMask) != type)
    return DecodeError{Fault::kUnknownFormat, fmh::kType};
  if (length < minimum) return DecodeError{Fault::kBadLength, fmh::kLength};
  if (length > ru.size()) return DecodeError{Fault::kTruncated, ru.size()};
  concatenated = (ru[fmh::kType] & fmh::kConcatenation) != 0;
  body = ru.first(length);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Fmh5::security_text(std::uint8_t subfield_type) const {
  for (const auto& subfield : access_security) {
    // The first subfield of the type wins, and an empty value gives an empty string, not nullopt.
    if (subfield.type == subfield_type) return to_host(subfield.value);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> fmh_type(ByteView ru) {
  if (ru.size() < 2) return std::nullopt;
  return static_cast<std::uint8_t>(ru[fmh::kType] & fmh::kTypeMask);
}

Bytes encode_fmh5(const Fmh5& a) {
  if (a.tp_name.empty() || a.tp_name.size() > fmh::kMaxTpName) return {};
  Writer out;
  out.u8(0);  // length, patched below
  out.u8(static_cast<std::uint8_t>((a.concatenated ? fmh::kConcatenation : 0) | fmh::kFmh5));
  out.u16(a.command);
  out.u8(a.security);
  if (fmh::kFixedPartSize + a.fixed_extra.size() > 255) return {};
  out.u8(static_cast<std::uint8_t>(fmh::kFixedPartSize + a.fixed_extra.size()));
  out.u8(a.resource_type);
  out.u8(a.fixed_reserved);
  out.u8(static_cast<std::uint8_t>(((a.sync_level << fmh::kSyncLevelShift) & fmh::kSyncLevelMask) |
                                   (a.sync_reserved & ~fmh::kSyncLevelMask)));
  out.raw(a.fixed_extra);
  out.field(to_ebcdic(a.tp_name));

  unsigned fields = std::min<unsigned>(a.fields_after_tp, 3);
  // A later field forces out the earlier ones, if only as a zero length byte: with fields_after_tp
  // 0 and just a LUW identifier set, fields becomes 2 and an empty access security field goes
  // first.
  if (!a.correlator.empty() || !a.extra.empty()) fields = 3;
  if (!a.luw_id.empty()) fields = std::max(fields, 2u);
  if (!a.access_security.empty()) fields = std::max(fields, 1u);
  if (fields >= 1) {
    Writer security;
    for (const auto& subfield : a.access_security) {
      // The subfield length counts the type byte but not itself, so eight bytes of data give 9,
      // and at most 254 fit.
      if (subfield.value.size() + 1 > 255) return {};
      security.u8(static_cast<std::uint8_t>(subfield.value.size() + 1));
      security.u8(subfield.type);
      security.raw(subfield.value);
    }
    if (!out.field(security.bytes())) return {};
  }
  if (fields >= 2 && !out.field(a.luw_id)) return {};
  if (fields >= 3 && !out.field(a.correlator)) return {};
  out.raw(a.extra);
  // Each part may fit its own length byte while the whole does not fit the header's.
  if (out.size() > 255) return {};
  out.patch_u8(fmh::kLength, static_cast<std::uint8_t>(out.size()));
  return out.take();
}

Bytes encode_fmh7(const Fmh7& e) {
  Writer out;
  // The fixed 7 bytes leave room for 248 extra ones.
  if (fmh::kFmh7Size + e.extra.size() > 255) return {};
  out.u8(static_cast<std::uint8_t>(fmh::kFmh7Size + e.extra.size()));
  out.u8(static_cast<std::uint8_t>((e.concatenated ? fmh::kConcatenation : 0) | fmh::kFmh7));
  out.u32(e.sense);
  out.u8(e.flags);
  out.raw(e.extra);
  return out.take();
}

Decoded<Fmh5> decode_fmh5(ByteView ru) {
  Fmh5 a;
  ByteView body;
  if (auto e = header(ru, fmh::kFmh5, fmh::kTpName + 1, a.concatenated, body)) return *e;
  Reader in(body);
  in.skip(2);
  std::uint8_t fixed_length = 0;
  std::uint8_t sync = 0;
  in.u16(a.command);
  in.u8(a.security);
  in.u8(fixed_length);
  // A smaller value would make the subtraction below wrap to a huge count.
  if (fixed_length < fmh::kFixedPartSize) return DecodeError{Fault::kBadLength, fmh::kFixedLength};
  if (!in.u8(a.resource_type) || !in.u8(a.fixed_reserved) || !in.u8(sync) ||
      !in.raw(fixed_length - fmh::kFixedPartSize, a.fixed_extra)) {
    return DecodeError{Fault::kTruncated, fmh::kFixedLength};
  }
  // A byte of X'42' gives level 1 and reserved bits X'02'.
  a.sync_level = static_cast<std::uint8_t>((sync & fmh::kSyncLevelMask) >> fmh::kSyncLevelShift);
  a.sync_reserved = sync & ~fmh::kSyncLevelMask;

  const std::size_t name_at = in.position();
  std::uint8_t name_length = 0;
  if (!in.u8(name_length)) return in.truncated();
  if (name_length == 0 || name_length > fmh::kMaxTpName)
    return DecodeError{Fault::kBadValue, name_at};
  if (!in.ebcdic(name_length, a.tp_name)) return DecodeError{Fault::kTruncated, name_at};

  // Replaces the default of 1, so an absent field stays distinct from one sent with length zero.
  a.fields_after_tp = 0;
  if (!in.at_end()) {
    const std::size_t at = in.position();
    std::uint8_t length = 0;
    ByteView security;
    in.u8(length);
    if (!in.raw(length, security)) return DecodeError{Fault::kTruncated, at};
    Reader sub(security);
    while (!sub.at_end()) {
      // at is the length byte of the whole field, hence the 1: with at 14 and 10 bytes of
      // subfields read, the offset is 25.
      const std::size_t sub_at = at + 1 + sub.position();
      std::uint8_t sub_length = 0;
      SecuritySubfield subfield;
      sub.u8(sub_length);
      if (sub_length == 0) return DecodeError{Fault::kBadLength, sub_at};
      if (!sub.u8(subfield.type) || !sub.raw(sub_length - 1u, subfield.value)) {
        return DecodeError{Fault::kTruncated, sub_at};
      }
      a.access_security.push_back(std::move(subfield));
    }
    a.fields_after_tp = 1;
  }
  for (Bytes* field : {&a.luw_id, &a.correlator}) {
    if (in.at_end()) break;
    const std::size_t at = in.position();
    std::uint8_t length = 0;
    in.u8(length);
    if (!in.raw(length, *field)) return DecodeError{Fault::kTruncated, at};
    ++a.fields_after_tp;
  }
  // Takes what the known fields left, which is nothing if the loop stopped early.
  in.raw(in.remaining(), a.extra);
  return {a, ru.subspan(body.size())};
}

Decoded<Fmh7> decode_fmh7(ByteView ru) {
  Fmh7 e;
  ByteView body;
  if (auto error = header(ru, fmh::kFmh7, fmh::kFmh7Size, e.concatenated, body)) return *error;
  Reader in(body);
  // header() made sure of seven bytes, which the two skipped here, the sense data and the flags
  // use up.
  in.skip(2);
  in.u32(e.sense);
  in.u8(e.flags);
  in.raw(in.remaining(), e.extra);
  return {e, ru.subspan(body.size())};
}

}  // namespace tavrin::sna
