/*
 * Builds the BIND of an LU 6.2 session, writes it as bytes and reads it back. make_lu62_bind turns
 * parameters into a Bind, encode_bind lays that out in wire order, and decode_bind reads the same
 * order, so a change to one of the two needs the same change in the other. Names are host text
 * inside Bind and EBCDIC on the wire. The fields after the PLU name are optional from the end
 * backwards, and fields_after_plu carries how many there are between the two directions.
 */
#include "sna/bind.h"

#include <algorithm>

#include "sna/choices.h"
#include "sna/ru.h"

namespace tavrin::sna {
namespace {

// A missing subfield gives nullopt, while one present with no value gives empty text, so callers
// can tell the two apart.
std::optional<std::string> subfield_text(const Bind& bind, std::uint8_t key) {
  const auto* subfield = bind.find(key);
  if (subfield == nullptr) return std::nullopt;
  return to_host(subfield->value);
}

BindSubfield text_subfield(std::uint8_t key, std::string_view text) {
  return {key, to_ebcdic(text)};
}

// "NETA.LUA" gives "LUA"; a name without a dot is returned whole.
std::string unqualified(const std::string& name) {
  const auto dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// A length byte and that many bytes, or the error at the length byte.
std::optional<DecodeError> get_field(Reader& in, Bytes& field) {
  // Taken before the length byte is read, so a length of 5 with only 3 bytes left is reported at
  // the length byte and not at the data.
  const std::size_t at = in.position();
  std::uint8_t length = 0;
  if (!in.u8(length)) return in.truncated();
  if (!in.raw(length, field)) return DecodeError{Fault::kTruncated, at};
  return std::nullopt;
}

}  // namespace

// With duplicate keys the first one wins. The pointer leads into subfields and is valid only until
// that vector changes.
const BindSubfield* Bind::find(std::uint8_t key) const {
  for (const auto& subfield : subfields) {
    if (subfield.key == key) return &subfield;
  }
  return nullptr;
}

std::optional<std::string> Bind::mode_name() const {
  return subfield_text(*this, bind::kSubfieldModeName);
}
std::optional<std::string> Bind::qualified_plu_name() const {
  return subfield_text(*this, bind::kSubfieldPluName);
}
std::optional<std::string> Bind::qualified_slu_name() const {
  return subfield_text(*this, bind::kSubfieldSluName);
}

Bind make_lu62_bind(const Lu62BindParameters& p) {
  Bind b;
  // The mask keeps six bits, so 63 is the largest window and 64 would become 0.
  const std::uint8_t window = p.window & bind::kWindowMask;
  // Only this byte carries the adaptive bit: the default window of 7 gives 0x87 here and 0x07 in
  // the other three pacing bytes.
  b.secondary_send_pacing =
      static_cast<std::uint8_t>((p.adaptive_pacing ? bind::kAdaptivePacing : 0) | window);
  b.secondary_receive_pacing = window;
  b.primary_send_pacing = window;
  b.primary_receive_pacing = window;
  // A size without an encoded form becomes 0, which reads back as no limit. 1024 gives 0x87, but
  // 1000 gives 0.
  const std::uint8_t ru_size = encode_ru_size(p.max_ru).value_or(0);
  b.secondary_max_ru = ru_size;
  b.primary_max_ru = ru_size;
  b.lu62_usage1 = p.conversation_security ? choice::kBindConversationSecurity : 0;
  b.lu62_usage2 = static_cast<std::uint8_t>((p.sync_level << choice::kBindSyncLevelShift) &
                                            choice::kBindSyncLevelMask);
  b.lu62_usage3 =
      static_cast<std::uint8_t>((p.parallel_sessions ? choice::kBindParallelSessions : 0) |
                                (p.cnos ? choice::kBindCnosSupported : 0));
  // The LU names go out twice: without the network name in these fields, and fully qualified in
  // the subfields below.
  b.plu_name = unqualified(p.plu);
  b.slu_name = unqualified(p.slu);
  b.subfields.push_back(text_subfield(bind::kSubfieldModeName, p.mode));
  BindSubfield instance{bind::kSubfieldSessionInstance, {0x00}};
  instance.value.insert(instance.value.end(), p.session_instance.begin(), p.session_instance.end());
  b.subfields.push_back(std::move(instance));
  b.subfields.push_back(text_subfield(bind::kSubfieldPluName, p.plu));
  b.subfields.push_back(text_subfield(bind::kSubfieldSluName, p.slu));
  return b;
}

// A mantissa of 8 to 15 gives each size at most one form, so the first match is the only one. 1024
// is 8 shifted by 7, hence 0x87. The range runs from 8 to 15 shifted by 15, which is 491520; 0 has
// no form.
std::optional<std::uint8_t> encode_ru_size(std::uint32_t size) {
  for (unsigned exponent = 0; exponent < 16; ++exponent) {
    for (unsigned mantissa = 8; mantissa < 16; ++mantissa) {
      if ((std::uint32_t{mantissa} << exponent) == size) {
        return static_cast<std::uint8_t>((mantissa << 4) | exponent);
      }
    }
  }
  return std::nullopt;
}

std::uint32_t decode_ru_size(std::uint8_t encoded) {
  const unsigned mantissa = encoded >> 4;
  if (mantissa < 8) return 0;
  return std::uint32_t{mantissa} << (encoded & 0x0F);
}

Bytes encode_bind(const Bind& b) {
  Writer out;
  out.u8(ru::kBind);
  // The order of this list is the wire order of bytes 1 to 15, and the writes after it continue
  // with 16 to 26.
  for (const std::uint8_t byte :
       {b.format_type, b.fm_profile, b.ts_profile, b.primary_usage, b.secondary_usage,
        b.common_usage1, b.common_usage2, b.secondary_send_pacing, b.secondary_receive_pacing,
        b.secondary_max_ru, b.primary_max_ru, b.primary_send_pacing, b.primary_receive_pacing,
        b.ps_profile, b.lu6_level}) {
    out.u8(byte);
  }
  out.raw(b.reserved16);
  for (const std::uint8_t byte : {b.lu62_usage1, b.lu62_usage2, b.lu62_usage3, b.reserved25})
    out.u8(byte);
  out.u8(bind::kNoCryptography);
  if (!out.field(to_ebcdic(b.plu_name))) return {};

  // Collected apart because its length byte goes first and must count the marker and all subfields
  // together.
  Writer user_data;
  if (b.structured_user_data) {
    user_data.u8(bind::kStructuredUserData);
    for (const auto& subfield : b.subfields) {
      // The length byte counts the key as well as the value, so a value may have 254 bytes at
      // most; without this check the cast below would wrap.
      if (subfield.value.size() + 1 > 255) return {};
      user_data.u8(static_cast<std::uint8_t>(subfield.value.size() + 1));
      user_data.u8(subfield.key);
      user_data.raw(subfield.value);
    }
  } else {
    user_data.raw(b.user_data);
  }
  const Bytes slu = to_ebcdic(b.slu_name);
  // The fields are told apart by position alone, so a later one forces the earlier ones out, if
  // only as a zero length. With a count of 1 and an SLU name, fields becomes 3 and an empty
  // correlation is sent as one zero byte.
  unsigned fields = b.fields_after_plu;
  if (!b.control_vectors.empty() || !slu.empty()) fields = 3;
  if (!b.user_request_correlation.empty()) fields = std::max(fields, 2u);
  if (b.structured_user_data ? !b.subfields.empty() : !b.user_data.empty())
    fields = std::max(fields, 1u);
  if (fields >= 1 && !out.field(user_data.bytes())) return {};
  if (fields >= 2 && !out.field(b.user_request_correlation)) return {};
  if (fields >= 3 && !out.field(slu)) return {};
  // Control vectors have no length byte in front and run to the end of the RU, so they must come
  // last.
  out.raw(b.control_vectors);
  return out.take();
}

Decoded<Bind> decode_bind(ByteView bytes) {
  Reader in(bytes);
  Bind b;
  std::uint8_t code = 0;
  if (!in.u8(code)) return in.truncated();
  if (code != ru::kBind) return DecodeError{Fault::kUnknownFormat, bind::kRequestCode};
  ByteView reserved;
  std::uint8_t cryptography = 0;
  // Reads in wire order and stops at the first byte that is missing; reordering these calls would
  // put values in the wrong members.
  if (!in.u8(b.format_type) || !in.u8(b.fm_profile) || !in.u8(b.ts_profile) ||
      !in.u8(b.primary_usage) || !in.u8(b.secondary_usage) || !in.u8(b.common_usage1) ||
      !in.u8(b.common_usage2) || !in.u8(b.secondary_send_pacing) ||
      !in.u8(b.secondary_receive_pacing) || !in.u8(b.secondary_max_ru) ||
      !in.u8(b.primary_max_ru) || !in.u8(b.primary_send_pacing) ||
      !in.u8(b.primary_receive_pacing) || !in.u8(b.ps_profile) || !in.u8(b.lu6_level) ||
      !in.raw(b.reserved16.size(), reserved) || !in.u8(b.lu62_usage1) || !in.u8(b.lu62_usage2) ||
      !in.u8(b.lu62_usage3) || !in.u8(b.reserved25) || !in.u8(cryptography)) {
    return in.truncated();
  }
  std::copy(reserved.begin(), reserved.end(), b.reserved16.begin());
  if (cryptography != bind::kNoCryptography)
    return DecodeError{Fault::kUnsupported, bind::kCryptography};

  Bytes field;
  if (auto e = get_field(in, field)) return *e;
  b.plu_name = to_host(field);

  // Replaces the default of 3, then grows with each field found. A BIND may end after any complete
  // field, and the count lets encode_bind send just as many again.
  b.fields_after_plu = 0;
  if (in.at_end()) return b;
  const std::size_t user_data_at = in.position() + 1;
  Bytes user_data;
  if (auto e = get_field(in, user_data)) return *e;
  b.fields_after_plu = 1;
  // User data of length zero counts as unstructured, so it is encoded again as a bare zero length
  // and not as a lone marker byte.
  b.structured_user_data = !user_data.empty() && user_data[0] == bind::kStructuredUserData;
  if (b.structured_user_data) {
    Reader sub(ByteView(user_data).subspan(1));
    while (!sub.at_end()) {
      // Turns a position in the subfields into an offset in the whole RU; the added 1 is the
      // marker byte. With a PLU name of 3 bytes, the user data length is byte 31, the marker 32
      // and the first subfield length 33.
      const std::size_t at = user_data_at + 1 + sub.position();
      std::uint8_t length = 0;
      BindSubfield subfield;
      sub.u8(length);
      // The length includes the key, so zero is impossible and would make length - 1 wrap below. A
      // length of 1 is a key with an empty value.
      if (length == 0) return DecodeError{Fault::kBadLength, at};
      if (!sub.u8(subfield.key) || !sub.raw(length - 1u, subfield.value)) {
        return DecodeError{Fault::kTruncated, at};
      }
      b.subfields.push_back(std::move(subfield));
    }
  } else {
    b.user_data = std::move(user_data);
  }
  if (in.at_end()) return b;
  if (auto e = get_field(in, b.user_request_correlation)) return *e;
  b.fields_after_plu = 2;
  if (in.at_end()) return b;
  if (auto e = get_field(in, field)) return *e;
  b.fields_after_plu = 3;
  b.slu_name = to_host(field);
  // What is left is kept unparsed, so encode_bind can write it back unchanged.
  in.raw(in.remaining(), b.control_vectors);
  return b;
}

}  // namespace tavrin::sna
