// The values of this codec that no real peer has confirmed yet (docs/hpr-ip.md lists them). Each
// was checked only against Wireshark's SNA dissector, or not at all. They live here, and nowhere
// else, so that a capture from a real peer that says otherwise changes one line. The layouts that
// the decoders enforce do not depend on them: a decoder keeps these fields as it reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin::sna::choice {

// XID3 byte 17, the DLC type. No value for IP links was found; this is the one of 802.2 LANs.
inline constexpr std::uint8_t kXidDlcTypeIp = 0x04;

// The value of XID3 control vector X'61' (HPR capabilities): RTP tower, control flows over RTP,
// LDLC. The bit layout is not known; these four bytes are a placeholder a peer may reject.
inline constexpr std::array<std::uint8_t, 4> kHprCapabilities = {0xE0, 0x00, 0x00, 0x00};

// XID3 control vector X'10' (product set ID): a reserved byte, then one product identifier
// subvector X'11' whose value is two reserved bytes and the product's name.
inline constexpr std::uint8_t kProductIdSubvector = 0x11;

// The XID3 DLC-dependent section for IP in the LLC form: the maximum I-frames before an
// acknowledgement, which LDLC does not use.
inline constexpr std::uint8_t kXidMaxIFrames = 7;

// NHDR: the one byte after the X'FF' that ends the ANR or FR address field, which Wireshark
// reads as reserved and which no other source confirms. Its count is kept here so a parser that
// must change does so in one place.
inline constexpr std::size_t kNhdrBytesAfterRoute = 1;

// XID_DONE goes as a function-routing NLP with an empty FR address before the X'FF', on the
// link's signalling port (12000 by default) rather than its network-priority port.
inline constexpr bool kXidDoneOnSignallingPort = true;

// The TG descriptor control vector (X'46') as Route Setup and the switching information segment
// carry it: a flag byte, then the TG number. Its full layout is not known.
inline constexpr std::uint8_t kTgDescriptorFlags = 0x80;

// The Route Setup GDS variable (X'12CE'): only its container is confirmed. Its body here is two
// reserved bytes and the TG descriptor of the one hop.
inline constexpr std::size_t kRouteSetupReservedBytes = 2;

// The switching information CV of the setup segment carries the origin's CP name as an LT
// control vector X'0E' (name type X'F4'), which also makes the CV longer than the 16 bytes that
// Wireshark needs to decode the return route after it.
inline constexpr std::uint8_t kSwitchingCpNameKey = 0x0E;

// The ANR labels of the two RTP endpoints of a one-hop TG. Route Setup's body carries no label
// here, so both ends take these: the packets to the end that opened the connection carry
// kAnrLabelToInitiator, those to the other end kAnrLabelToResponder.
inline constexpr std::uint8_t kAnrLabelToResponder = 0x81;
inline constexpr std::uint8_t kAnrLabelToInitiator = 0x82;

// The sense data of the connection fault segment an RTP endpoint sends when it gives up on its
// partner (no acknowledgement, no sign of life): X'80020000', a path error.
inline constexpr std::uint32_t kRtpFailureSense = 0x80020000;

// The connection qualifier field of a THDR is one LT control vector, padded to four bytes.
inline constexpr bool kCqfPaddedTo4 = true;

// BIND bytes 22-24 (LU 6.2 usage). Byte 22 bit 3: conversation-level security accepted.
inline constexpr std::uint8_t kBindConversationSecurity = 0x10;  // byte 22
// Byte 23: bits 0-1 the sync level (01 confirm, 10 confirm and syncpt); bit 7 persistent
// verification supported (that bit is from a public reference, the sync level bits are not).
inline constexpr std::uint8_t kBindSyncLevelMask = 0xC0;  // byte 23
inline constexpr unsigned kBindSyncLevelShift = 6;
inline constexpr std::uint8_t kBindPersistentVerification = 0x01;  // byte 23
// Byte 24: bit 0 parallel sessions supported, bit 1 CNOS flows supported (the byte is known,
// the bits are not).
inline constexpr std::uint8_t kBindParallelSessions = 0x80;  // byte 24
inline constexpr std::uint8_t kBindCnosSupported = 0x40;     // byte 24

// UNBIND type X'FE' (session failure) carries four bytes of sense data after the type.
inline constexpr std::uint8_t kUnbindTypeWithSense = 0xFE;

// CNOS (GDS X'1210'): a normal reply says 1010 (function accepted) in bits 4-7 of byte 4, the
// only value that is not abnormal; the mode name goes from byte 15 as a length byte and the
// name.
inline constexpr std::uint8_t kCnosNormalReply = 0x0A;

// The isolated pacing message: a 3-byte RU whose byte 0 bits 0-1 give its type and whose bytes
// 1-2 hold the reset window indicator (bit 0) and the next window size (bits 1-15). It goes as
// a response with PI (RH X'83 01 00'), SNF 0, on the expedited flow.
inline constexpr bool kIpmExpedited = true;

// FMH-7 byte 6 bit 0: an error log variable (GDS X'12E1') follows in the chain.
inline constexpr std::uint8_t kFmh7ErrorLogFollows = 0x80;

// DFC requests (LUSTAT, SIGNAL, RTR, BIS) go with FI = 0; SC requests carry FI = 1.
inline constexpr bool kDfcRequestsCarryFi = false;

// DFC request codes: RTR and SIGNAL were not found in a public reference.
inline constexpr std::uint8_t kRtrRequestCode = 0x05;
inline constexpr std::uint8_t kSignalRequestCode = 0xC9;

// How the session mapper (service/hpr/session_mapper.h) says in SNA what the node's link
// messages say and SNA has no word for, and which sense codes end a session that breaks the
// rules. None of these was checked against a real peer.
//
// A resource failure that a retry may mend goes as an FMH-7 with a path error sense (the RTP
// failure's); one that may not, as FMH-7 X'1008600B'.
inline constexpr std::uint32_t kResourceFailureRetrySense = kRtpFailureSense;
// A refused BIND: the node does not say why, and its one reason to refuse a partner that names
// a mode and LUs it has is the session limit: X'0805', a retry may work.
inline constexpr std::uint32_t kBindRefusedSense = 0x08050000;
// The mapper's senses for a partner's PIU that breaks the session rules (in UNBIND type X'FE'):
// an RU longer than the BIND allows, a request outside a bracket or a second Attach on a session
// in use, more RUs than the pacing window, and an RU the mapper cannot read.
inline constexpr std::uint32_t kRuTooLongSense = 0x10020000;
inline constexpr std::uint32_t kBracketErrorSense = 0x20030000;
inline constexpr std::uint32_t kPacingErrorSense = 0x20110000;
inline constexpr std::uint32_t kInvalidRuSense = 0x10010000;
// A PIU that cannot be read, or that names no session of the link, ends the link with this.
inline constexpr std::uint32_t kLinkViolationSense = 0x80020000;
// CNOS replies: the node's "rejected" goes as an abnormal reply with modifier X'02' (mode name
// not recognised), its "pending" as an abnormal reply with modifier X'01' (command race).
inline constexpr std::uint8_t kCnosRejectedModifier = 0x02;
inline constexpr std::uint8_t kCnosPendingModifier = 0x01;

}  // namespace tavrin::sna::choice
