/*
 * Turns an LLC header into bytes and back, with two tables mapping frame kinds to control bits in
 * both directions. The low bits of the first control byte choose the format, and so whether a
 * second control byte follows. The decoder then uses carries_information to refuse bytes after a
 * kind that has no information field; the encoder makes no such check and appends what it is
 * given.
 */
#include "sna/llc.h"

namespace tavrin::sna {
namespace {

struct UnnumberedCode {
  LlcKind kind;
  std::uint8_t control;
};

constexpr UnnumberedCode kUnnumbered[] = {
    {LlcKind::kUi, llc::kUi},     {LlcKind::kXid, llc::kXid}, {LlcKind::kTest, llc::kTest},
    {LlcKind::kDisc, llc::kDisc}, {LlcKind::kDm, llc::kDm},   {LlcKind::kUa, llc::kUa},
};

struct SupervisoryCode {
  LlcKind kind;
  std::uint8_t function;  // bits 2-3 of the first control byte
};

constexpr SupervisoryCode kSupervisory[] = {
    {LlcKind::kReceiveReady, 0x00},
    {LlcKind::kReceiveNotReady, 0x04},
    {LlcKind::kReject, 0x08},
};

}  // namespace

bool carries_information(LlcKind kind) {
  return kind == LlcKind::kUi || kind == LlcKind::kXid || kind == LlcKind::kTest ||
         kind == LlcKind::kInformation;
}

void encode_llc_header(const LlcHeader& header, Writer& out) {
  out.u8(header.dsap);
  // The response flag alone decides the C/R bit, whatever the low bit of ssap holds: SAP X'04'
  // goes out as X'05' in a response.
  out.u8(static_cast<std::uint8_t>((header.ssap & ~llc::kResponseBit) |
                                   (header.response ? llc::kResponseBit : 0)));
  const std::uint8_t pf = header.poll_final ? 1 : 0;
  if (header.kind == LlcKind::kInformation) {
    out.u8(static_cast<std::uint8_t>(header.send_sequence << 1));
    out.u8(static_cast<std::uint8_t>((header.receive_sequence << 1) | pf));
    return;
  }
  for (const auto& s : kSupervisory) {
    if (s.kind == header.kind) {
      out.u8(static_cast<std::uint8_t>(0x01 | s.function));
      out.u8(static_cast<std::uint8_t>((header.receive_sequence << 1) | pf));
      return;
    }
  }
  for (const auto& u : kUnnumbered) {
    if (u.kind == header.kind) {
      out.u8(static_cast<std::uint8_t>(u.control | (header.poll_final ? llc::kPollFinal : 0)));
      return;
    }
  }
}

Bytes encode_llc(const LlcHeader& header, ByteView information) {
  Writer out;
  encode_llc_header(header, out);
  out.raw(information);
  return out.take();
}

Decoded<LlcFrame> decode_llc(ByteView datagram) {
  Reader in(datagram);
  LlcFrame frame;
  LlcHeader& h = frame.header;
  std::uint8_t ssap = 0;
  std::uint8_t control = 0;
  if (!in.u8(h.dsap) || !in.u8(ssap)) return in.truncated();
  h.ssap = static_cast<std::uint8_t>(ssap & ~llc::kResponseBit);
  h.response = (ssap & llc::kResponseBit) != 0;
  if (!in.u8(control)) return in.truncated();

  if ((control & llc::kUnnumberedMask) == llc::kUnnumberedMask) {
    // The table lists control bytes with P/F clear, so the bit is masked off for the lookup: X'BF'
    // becomes X'AF', an XID with poll_final set.
    const std::uint8_t code = static_cast<std::uint8_t>(control & ~llc::kPollFinal);
    bool known = false;
    for (const auto& u : kUnnumbered) {
      if (u.control == code) {
        h.kind = u.kind;
        known = true;
      }
    }
    if (!known) return DecodeError{Fault::kUnknownFormat, llc::kControl};
    h.poll_final = (control & llc::kPollFinal) != 0;
  } else {
    std::uint8_t second = 0;
    if (!in.u8(second)) return in.truncated();
    h.poll_final = (second & 0x01) != 0;
    h.receive_sequence = static_cast<std::uint8_t>(second >> 1);
    if ((control & 0x01) == 0) {
      h.kind = LlcKind::kInformation;
      h.send_sequence = static_cast<std::uint8_t>(control >> 1);
    } else {
      // LlcHeader has no field for these bits, so a frame accepted with them set would not encode
      // back to itself.
      if ((control & llc::kSupervisoryReservedMask) != 0) {
        return DecodeError{Fault::kBadValue, llc::kControl};
      }
      bool known = false;
      for (const auto& s : kSupervisory) {
        if (s.function == (control & llc::kSupervisoryFunctionMask)) {
          h.kind = s.kind;
          known = true;
        }
      }
      if (!known) return DecodeError{Fault::kUnknownFormat, llc::kControl};
    }
  }
  if (!carries_information(h.kind) && !in.at_end()) return in.fault(Fault::kTrailingBytes);
  frame.information = in.rest();
  return frame;
}

}  // namespace tavrin::sna
