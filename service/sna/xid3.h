// XID format 3 (type 2, a T2.1 node): the information field of an XID frame, with which LDLC
// activates a link. The fixed part gives the node ID, the node's characteristics and the TG
// number; a DLC-dependent section (for IP in the LLC form: the largest BTU the sender takes)
// follows; then control vectors in key-length form (key, length of the value, value).
//
// The flag bytes are kept whole, as read, with the masks below for their named bits, so that a
// decoded XID3 encodes back to the same bytes whatever reserved bits a peer set. Control vectors
// are kept in order and unparsed; the helpers build and read the ones a HPR/IP node sends
// (X'0E' network name, X'10' product set ID, X'61' HPR capabilities). What a node answers to an
// XID3 (negotiation, the role contest, the TG number) is the link's business, not this unit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace xid3 {
inline constexpr std::size_t kFormatType = 0;       // 1: X'32'
inline constexpr std::size_t kLength = 1;           // 1: of the whole XID
inline constexpr std::size_t kNodeId = 2;           // 4: 12-bit block, 20-bit ID number
inline constexpr std::size_t kReserved6 = 6;        // 2
inline constexpr std::size_t kCharacteristics = 8;  // 2, masks below
inline constexpr std::size_t kFlags10 = 10;         // 1
inline constexpr std::size_t kFlags11 = 11;         // 1
inline constexpr std::size_t kFlags12 = 12;         // 1
inline constexpr std::size_t kReserved13 = 13;      // 2
inline constexpr std::size_t kFlags15 = 15;         // 1
inline constexpr std::size_t kTgNumber = 16;        // 1: 0 = not yet assigned
inline constexpr std::size_t kDlcType = 17;         // 1
inline constexpr std::size_t kDlcLength = 18;  // 1: of the DLC-dependent section, itself included
inline constexpr std::size_t kFixedSize = 19;
inline constexpr std::size_t kMaxSize = 255;

inline constexpr std::uint8_t kFormat3Type2 = 0x32;

// kCharacteristics (a 16-bit word)
inline constexpr std::uint16_t kInitSelf = 0x8000;
inline constexpr std::uint16_t kStandAloneBind = 0x4000;
inline constexpr std::uint16_t kWholeBindGenerated = 0x2000;
inline constexpr std::uint16_t kWholeBindRequired = 0x1000;
inline constexpr std::uint16_t kActpuSuppression = 0x0080;
inline constexpr std::uint16_t kNetworkNode = 0x0040;
inline constexpr std::uint16_t kCpServices = 0x0020;
inline constexpr std::uint16_t kCpCpSessions = 0x0010;
inline constexpr std::uint16_t kExchangeStateMask = 0x000C;
inline constexpr unsigned kExchangeStateShift = 2;
inline constexpr std::uint16_t kNonactivationExchange = 0x0002;
inline constexpr std::uint16_t kCpNameChange = 0x0001;

// kFlags10
inline constexpr std::uint8_t kAdaptivePacingSender = 0x80;
inline constexpr std::uint8_t kAdaptivePacingReceiver = 0x40;
inline constexpr std::uint8_t kQuiesceTg = 0x20;
inline constexpr std::uint8_t kPuCapabilities = 0x10;
inline constexpr std::uint8_t kPeripheralBorderNode = 0x08;
inline constexpr std::uint8_t kAdaptivePacingQualifier = 0x03;
// kFlags11
inline constexpr std::uint8_t kTgSharingProhibited = 0x40;
inline constexpr std::uint8_t kDedicatedSvc = 0x20;
// kFlags12
inline constexpr std::uint8_t kNegotiationCompleteSupported = 0x80;
inline constexpr std::uint8_t kNegotiationComplete = 0x40;
// kFlags15
inline constexpr std::uint8_t kParallelTgs = 0x80;
inline constexpr std::uint8_t kDlur = 0x40;

// The LLC form of the DLC-dependent section, from the byte after its length.
inline constexpr std::size_t kDlcMaxBtu = 0;  // 2: bits 4-15
inline constexpr std::uint16_t kMaxBtuMask = 0x0FFF;
inline constexpr std::size_t kDlcLinkStation = 2;  // 1
inline constexpr std::size_t kDlcMaxIFrames = 3;   // 1
inline constexpr std::size_t kDlcLlcFormSize = 4;

// Control vector keys.
inline constexpr std::uint8_t kCvNetworkName = 0x0E;
inline constexpr std::uint8_t kCvProductSetId = 0x10;
inline constexpr std::uint8_t kCvNegotiationError = 0x22;
inline constexpr std::uint8_t kCvTgDescriptor = 0x46;
inline constexpr std::uint8_t kCvHprCapabilities = 0x61;
inline constexpr std::uint8_t kNameTypeCp = 0xF4;
}  // namespace xid3

enum class XidState : std::uint8_t {
  kNotSupported = 0,
  kNegotiationProceeding = 1,
  kPrenegotiation = 2,
  kNonactivation = 3,
};

struct ControlVector {
  std::uint8_t key = 0;
  Bytes value;
  bool operator==(const ControlVector&) const = default;
};

struct Xid3 {
  std::uint32_t node_id = 0;
  std::uint16_t reserved6 = 0;
  std::uint16_t characteristics = 0;
  std::uint8_t flags10 = 0;
  std::uint8_t flags11 = 0;
  std::uint8_t flags12 = 0;
  std::uint16_t reserved13 = 0;
  std::uint8_t flags15 = 0;
  std::uint8_t tg_number = 0;
  std::uint8_t dlc_type = 0;
  Bytes dlc_section;  // after its length byte
  std::vector<ControlVector> control_vectors;

  XidState state() const;
  void set_state(XidState state);
  bool has(std::uint16_t characteristic) const { return (characteristics & characteristic) != 0; }
  void set(std::uint16_t characteristic, bool on);
  // The largest BTU the sender can receive, from the LLC form of the DLC-dependent section.
  std::optional<std::uint16_t> max_btu() const;
  const ControlVector* find(std::uint8_t key) const;
  bool operator==(const Xid3&) const = default;
};

// The DLC-dependent section in the LLC form (without its length byte).
Bytes llc_dlc_section(std::uint16_t max_btu, std::uint8_t link_station = 0);

// X'0E': a name type (xid3::kNameTypeCp for a CP name) and the network-qualified name.
ControlVector network_name_cv(std::uint8_t name_type, std::string_view qualified_name);
struct NetworkName {
  std::uint8_t type = 0;
  std::string name;
  bool operator==(const NetworkName&) const = default;
};
Decoded<NetworkName> parse_network_name(const ControlVector& cv);
// X'10' in its smallest form: the product's name in one product identifier subvector.
ControlVector product_set_id_cv(std::string_view product_name);
// X'61' with the placeholder value of choices.h.
ControlVector hpr_capabilities_cv();

// Empty when the XID3 would be longer than xid3::kMaxSize bytes or a control vector's value
// longer than 255.
Bytes encode_xid3(const Xid3& xid);
// Reads all of an XID frame's information field: refuses another format or type, a length byte
// that disagrees with the input, a DLC-dependent section or control vector that runs past it.
Decoded<Xid3> decode_xid3(ByteView information);

}  // namespace tavrin::sna
