/*
 * Converts between Xid3 structs and the bytes of an XID3, and builds or reads the parts that go
 * into one. The builders' results are meant for dlc_section and control_vectors; encode_xid3 then
 * writes the fields in wire order and adds the length bytes itself. decode_xid3 reads the same
 * order back and stops at the first fault. No state is kept between calls.
 */
#include "sna/xid3.h"

#include "sna/choices.h"

namespace tavrin::sna {

XidState Xid3::state() const {
  // Characteristics 0x0048 mask to 0x0008 and shift to 2, kPrenegotiation. Two bits give 0 to 3,
  // exactly the enumerators.
  return static_cast<XidState>((characteristics & xid3::kExchangeStateMask) >>
                               xid3::kExchangeStateShift);
}

void Xid3::set_state(XidState value) {
  // The old state is cleared first, as OR alone would merge the two: 1 set over 2 would read as 3.
  characteristics =
      static_cast<std::uint16_t>((characteristics & ~xid3::kExchangeStateMask) |
                                 (static_cast<unsigned>(value) << xid3::kExchangeStateShift));
}

void Xid3::set(std::uint16_t characteristic, bool on) {
  characteristics = static_cast<std::uint16_t>(on ? characteristics | characteristic
                                                  : characteristics & ~characteristic);
}

std::optional<std::uint16_t> Xid3::max_btu() const {
  if (dlc_section.size() < xid3::kDlcMaxBtu + 2) return std::nullopt;
  const unsigned raw = (dlc_section[xid3::kDlcMaxBtu] << 8) | dlc_section[xid3::kDlcMaxBtu + 1];
  // The top four bits are not part of the size: bytes 85 DC give 0x85DC, masked to 0x05DC, 1500.
  return static_cast<std::uint16_t>(raw & xid3::kMaxBtuMask);
}

const ControlVector* Xid3::find(std::uint8_t key) const {
  for (const auto& cv : control_vectors) {
    // The first of several vectors with the same key wins. The pointer goes into control_vectors,
    // so changing that vector can invalidate it.
    if (cv.key == key) return &cv;
  }
  return nullptr;
}

Bytes llc_dlc_section(std::uint16_t max_btu, std::uint8_t link_station) {
  Writer out;
  out.u16(static_cast<std::uint16_t>(max_btu & xid3::kMaxBtuMask));
  out.u8(link_station);
  out.u8(choice::kXidMaxIFrames);
  return out.take();
}

ControlVector network_name_cv(std::uint8_t name_type, std::string_view qualified_name) {
  ControlVector cv{xid3::kCvNetworkName, {name_type}};
  const Bytes name = to_ebcdic(qualified_name);
  cv.value.insert(cv.value.end(), name.begin(), name.end());
  return cv;
}

Decoded<NetworkName> parse_network_name(const ControlVector& cv) {
  if (cv.key != xid3::kCvNetworkName) return DecodeError{Fault::kUnknownFormat, 0};
  // The type byte must exist before value[0] and subspan(1) below; a type with no name after it
  // passes this check.
  if (cv.value.empty()) return DecodeError{Fault::kTruncated, 0};
  return NetworkName{cv.value[0], to_host(ByteView(cv.value).subspan(1))};
}

ControlVector product_set_id_cv(std::string_view product_name) {
  Writer out;
  out.u8(0);  // reserved
  out.u8(choice::kProductIdSubvector);
  out.u8(static_cast<std::uint8_t>(2 + product_name.size()));
  out.u16(0);  // reserved
  out.ebcdic(product_name);
  return {xid3::kCvProductSetId, out.take()};
}

ControlVector hpr_capabilities_cv() {
  return {xid3::kCvHprCapabilities,
          Bytes(choice::kHprCapabilities.begin(), choice::kHprCapabilities.end())};
}

Bytes encode_xid3(const Xid3& x) {
  Writer out;
  out.u8(xid3::kFormat3Type2);
  out.u8(0);  // length, patched below
  out.u32(x.node_id);
  out.u16(x.reserved6);
  out.u16(x.characteristics);
  out.u8(x.flags10);
  out.u8(x.flags11);
  out.u8(x.flags12);
  out.u16(x.reserved13);
  out.u8(x.flags15);
  out.u8(x.tg_number);
  out.u8(x.dlc_type);
  // The length byte counts itself, so at most 254 bytes of section fit.
  if (x.dlc_section.size() + 1 > 255) return {};
  out.u8(static_cast<std::uint8_t>(x.dlc_section.size() + 1));
  out.raw(x.dlc_section);
  for (const auto& cv : x.control_vectors) {
    if (cv.value.size() > 255) return {};
    out.u8(cv.key);
    out.u8(static_cast<std::uint8_t>(cv.value.size()));
    out.raw(cv.value);
  }
  // The total is known only now, and must fit the single length byte patched next.
  if (out.size() > xid3::kMaxSize) return {};
  out.patch_u8(xid3::kLength, static_cast<std::uint8_t>(out.size()));
  return out.take();
}

Decoded<Xid3> decode_xid3(ByteView information) {
  Reader in(information);
  Xid3 x;
  std::uint8_t format = 0;
  std::uint8_t length = 0;
  if (!in.u8(format)) return in.truncated();
  if (format != xid3::kFormat3Type2) return DecodeError{Fault::kUnknownFormat, xid3::kFormatType};
  if (!in.u8(length)) return in.truncated();
  if (length < xid3::kFixedSize) return DecodeError{Fault::kBadLength, xid3::kLength};
  if (length > information.size()) return DecodeError{Fault::kTruncated, information.size()};
  // Past this check length equals the input's size, so the loop below may simply run to the
  // reader's end.
  if (length < information.size()) return DecodeError{Fault::kTrailingBytes, length};

  std::uint8_t dlc_length = 0;
  if (!in.u32(x.node_id) || !in.u16(x.reserved6) || !in.u16(x.characteristics) ||
      !in.u8(x.flags10) || !in.u8(x.flags11) || !in.u8(x.flags12) || !in.u16(x.reserved13) ||
      !in.u8(x.flags15) || !in.u8(x.tg_number) || !in.u8(x.dlc_type) || !in.u8(dlc_length)) {
    return in.truncated();
  }
  // A length that counts itself is at least 1; with 0 the subtraction below would wrap to a huge
  // size.
  if (dlc_length == 0) return DecodeError{Fault::kBadLength, xid3::kDlcLength};
  if (!in.raw(dlc_length - 1u, x.dlc_section)) return in.truncated();
  while (!in.at_end()) {
    const std::size_t start = in.position();
    ControlVector cv;
    std::uint8_t value_length = 0;
    // Both errors give the offset where the vector starts, not where the input ran out.
    if (!in.u8(cv.key) || !in.u8(value_length)) return DecodeError{Fault::kTruncated, start};
    if (!in.raw(value_length, cv.value)) return DecodeError{Fault::kTruncated, start};
    x.control_vectors.push_back(std::move(cv));
  }
  return x;
}

}  // namespace tavrin::sna
