/*
 * Turns small RUs into bytes and back. Encoders append fields to a Writer in wire order and take
 * the result. Decoders move a Reader along the same order: those with a request code check it
 * first, a field that does not fit ends as truncated, and the fixed layouts finish through
 * whole(). A negative response and a pacing message carry no request code, so their decoders start
 * straight at the first field.
 */
#include "sna/ru.h"

#include <algorithm>

namespace tavrin::sna {
namespace {

// Must run before other reads, because it takes the first byte and reports a wrong code at offset
// 0. Empty input is truncated, not an unknown format.
std::optional<DecodeError> expect_code(Reader& in, std::uint8_t code) {
  std::uint8_t b = 0;
  if (!in.u8(b)) return in.truncated();
  if (b != code) return DecodeError{Fault::kUnknownFormat, 0};
  return std::nullopt;
}

// Call after the last field: a byte still unread is then a fault.
template <class T>
Decoded<T> whole(const Reader& in, T value) {
  if (!in.at_end()) return in.fault(Fault::kTrailingBytes);
  return value;
}

}  // namespace

std::optional<std::uint32_t> Unbind::sense() const {
  if (type != choice::kUnbindTypeWithSense || data.size() < ru::kSenseWidth) return std::nullopt;
  return (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
         (std::uint32_t{data[2]} << 8) | data[3];
}

Unbind unbind_with_sense(std::uint32_t sense) {
  Writer data;
  data.u32(sense);
  return {choice::kUnbindTypeWithSense, data.take()};
}

Bytes encode_unbind(const Unbind& unbind) {
  Writer out;
  out.u8(ru::kUnbind);
  out.u8(unbind.type);
  out.raw(unbind.data);
  return out.take();
}

Bytes encode_negative_response(const NegativeResponse& response) {
  Writer out;
  out.u32(response.sense);
  // Cut to three bytes, the most decode_negative_response accepts.
  out.raw(
      ByteView(response.request).first(std::min(response.request.size(), ru::kMaxRequestPrefix)));
  return out.take();
}

Bytes encode_lustat(const Lustat& lustat) {
  Writer out;
  out.u8(ru::kLustat);
  out.u16(lustat.status);
  out.u16(lustat.extension);
  return out.take();
}

Bytes encode_signal(const Signal& signal) {
  Writer out;
  out.u8(ru::kSignal);
  out.u32(signal.value);
  return out.take();
}

Bytes encode_ipm(const Ipm& ipm) {
  Writer out;
  // Masking keeps stray high bits of reserved out of the type.
  out.u8(static_cast<std::uint8_t>((static_cast<unsigned>(ipm.type) << ru::kIpmTypeShift) |
                                   (ipm.reserved & ~ru::kIpmTypeMask)));
  out.u16(static_cast<std::uint16_t>((ipm.reset_window ? ru::kIpmResetWindow : 0) |
                                     (ipm.next_window & ru::kIpmWindowMask)));
  return out.take();
}

Decoded<Unbind> decode_unbind(ByteView bytes) {
  Reader in(bytes);
  if (auto e = expect_code(in, ru::kUnbind)) return *e;
  Unbind unbind;
  if (!in.u8(unbind.type)) return in.truncated();
  // Takes the whole rest, so an UNBIND has no trailing bytes to refuse.
  in.raw(in.remaining(), unbind.data);
  return unbind;
}

Decoded<NegativeResponse> decode_negative_response(ByteView bytes) {
  Reader in(bytes);
  NegativeResponse response;
  if (!in.u32(response.sense)) return in.truncated();
  if (in.remaining() > ru::kMaxRequestPrefix) {
    // The first byte too many: with four request bytes, 4 + 3 = 7.
    return DecodeError{Fault::kTrailingBytes, ru::kRequestPrefix + ru::kMaxRequestPrefix};
  }
  in.raw(in.remaining(), response.request);
  return response;
}

Decoded<Lustat> decode_lustat(ByteView bytes) {
  Reader in(bytes);
  if (auto e = expect_code(in, ru::kLustat)) return *e;
  Lustat lustat;
  if (!in.u16(lustat.status) || !in.u16(lustat.extension)) return in.truncated();
  return whole(in, lustat);
}

Decoded<Signal> decode_signal(ByteView bytes) {
  Reader in(bytes);
  if (auto e = expect_code(in, ru::kSignal)) return *e;
  Signal signal;
  if (!in.u32(signal.value)) return in.truncated();
  return whole(in, signal);
}

Decoded<Ipm> decode_ipm(ByteView bytes) {
  Reader in(bytes);
  std::uint8_t kind = 0;
  std::uint16_t window = 0;
  if (!in.u8(kind) || !in.u16(window)) return in.truncated();
  const unsigned type = (kind & ru::kIpmTypeMask) >> ru::kIpmTypeShift;
  // Tested before the cast, so X'C0', type 3, does not become an unnamed IpmType.
  if (type > static_cast<unsigned>(IpmType::kResetAcknowledgement)) {
    return DecodeError{Fault::kBadValue, ru::kIpmType};
  }
  Ipm ipm;
  ipm.type = static_cast<IpmType>(type);
  ipm.reserved = kind & ~ru::kIpmTypeMask;
  ipm.reset_window = (window & ru::kIpmResetWindow) != 0;
  ipm.next_window = window & ru::kIpmWindowMask;
  return whole(in, ipm);
}

}  // namespace tavrin::sna
