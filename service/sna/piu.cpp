#include "sna/piu.h"

#include <algorithm>

namespace tavrin::sna {
namespace {

std::uint8_t bit(bool on, std::uint8_t mask) { return on ? mask : 0; }

}  // namespace

void encode_th(const Fid5Th& t, Writer& out) {
  out.u8(static_cast<std::uint8_t>(th::kFid5 | (static_cast<unsigned>(t.mpf) << th::kMpfShift) |
                                   bit(t.reserved_bit, th::kReservedBit) |
                                   bit(t.expedited, th::kExpedited)));
  out.u8(t.reserved);
  out.u16(t.snf);
  out.raw(t.session_address);
}

void encode_rh(const Rh& r, Writer& out) {
  out.u8(static_cast<std::uint8_t>(
      bit(r.response, rh::kResponse) | (static_cast<unsigned>(r.category) << rh::kCategoryShift) |
      (r.reserved[0] & rh::kReserved0) | bit(r.fi, rh::kFormatIndicator) |
      bit(r.sdi, rh::kSenseData) | bit(r.bci, rh::kBeginChain) | bit(r.eci, rh::kEndChain)));
  out.u8(static_cast<std::uint8_t>(
      bit(r.dr1, rh::kDefinite1) | bit(r.lcci, rh::kCompressed) | bit(r.dr2, rh::kDefinite2) |
      bit(r.response ? r.rti : r.eri, rh::kExceptionOrNegative) | (r.reserved[1] & rh::kReserved1) |
      bit(r.rlwi, rh::kLargerWindow) | bit(r.qri, rh::kQueued) | bit(r.pi, rh::kPacing)));
  if (r.response) {
    out.u8(r.reserved[2]);
    return;
  }
  out.u8(static_cast<std::uint8_t>(
      bit(r.bbi, rh::kBeginBracket) | bit(r.ebi, rh::kEndBracket) |
      bit(r.cdi, rh::kChangeDirection) | (r.reserved[2] & rh::kReserved2) |
      bit(r.csi, rh::kCodeSelection) | bit(r.edi, rh::kEnciphered) | bit(r.pdi, rh::kPadded) |
      bit(r.cebi, rh::kConditionalEndBracket)));
}

Bytes encode_piu(const Fid5Th& t, const Rh& r, ByteView ru) {
  Writer out;
  encode_th(t, out);
  encode_rh(r, out);
  out.raw(ru);
  return out.take();
}

Decoded<Fid5Th> decode_th(ByteView input) {
  Reader in(input);
  Fid5Th t;
  std::uint8_t format = 0;
  ByteView address;
  if (!in.u8(format)) return in.truncated();
  if ((format & th::kFidMask) != th::kFid5) return DecodeError{Fault::kUnknownFormat, th::kFormat};
  t.mpf = static_cast<Mpf>((format & th::kMpfMask) >> th::kMpfShift);
  t.reserved_bit = (format & th::kReservedBit) != 0;
  t.expedited = (format & th::kExpedited) != 0;
  if (!in.u8(t.reserved) || !in.u16(t.snf) || !in.raw(th::kSessionAddressWidth, address)) {
    return in.truncated();
  }
  std::copy(address.begin(), address.end(), t.session_address.begin());
  return {t, in.rest()};
}

Decoded<Rh> decode_rh(ByteView input) {
  Reader in(input);
  std::uint8_t b[3] = {};
  for (auto& byte : b) {
    if (!in.u8(byte)) return in.truncated();
  }
  Rh r;
  r.response = (b[0] & rh::kResponse) != 0;
  r.category = static_cast<RuCategory>((b[0] & rh::kCategoryMask) >> rh::kCategoryShift);
  r.reserved[0] = b[0] & rh::kReserved0;
  r.fi = (b[0] & rh::kFormatIndicator) != 0;
  r.sdi = (b[0] & rh::kSenseData) != 0;
  r.bci = (b[0] & rh::kBeginChain) != 0;
  r.eci = (b[0] & rh::kEndChain) != 0;
  r.dr1 = (b[1] & rh::kDefinite1) != 0;
  r.lcci = (b[1] & rh::kCompressed) != 0;
  r.dr2 = (b[1] & rh::kDefinite2) != 0;
  (r.response ? r.rti : r.eri) = (b[1] & rh::kExceptionOrNegative) != 0;
  r.reserved[1] = b[1] & rh::kReserved1;
  r.rlwi = (b[1] & rh::kLargerWindow) != 0;
  r.qri = (b[1] & rh::kQueued) != 0;
  r.pi = (b[1] & rh::kPacing) != 0;
  if (r.response) {
    r.reserved[2] = b[2];
  } else {
    r.bbi = (b[2] & rh::kBeginBracket) != 0;
    r.ebi = (b[2] & rh::kEndBracket) != 0;
    r.cdi = (b[2] & rh::kChangeDirection) != 0;
    r.reserved[2] = b[2] & rh::kReserved2;
    r.csi = (b[2] & rh::kCodeSelection) != 0;
    r.edi = (b[2] & rh::kEnciphered) != 0;
    r.pdi = (b[2] & rh::kPadded) != 0;
    r.cebi = (b[2] & rh::kConditionalEndBracket) != 0;
  }
  return {r, in.rest()};
}

Decoded<Piu> decode_piu(ByteView data) {
  const auto t = decode_th(data);
  if (!t) return t.error();
  const auto r = decode_rh(t.rest());
  if (!r) return shifted(r.error(), th::kSize);
  return Piu{t.value(), r.value(), r.rest()};
}

}  // namespace tavrin::sna
