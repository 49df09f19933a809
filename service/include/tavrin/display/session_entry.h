// DISPLAY section 4: one entry per active session of the node (offsets from the entry start; host
// order). An entry has a short form of 134 bytes and a long form of 184 bytes that adds the
// session's pacing type and counters; the node writes the long form for LU-LU sessions. Bytes 0-3,
// read as a 32-bit number, tell the forms apart. The fields from byte 68 on belong to the current
// kind of node; a node of the older kind leaves them zero. Readers that know the node to be of the
// older kind show the link name field in hexadecimal.
#pragma once

#include <cstddef>

namespace tavrin::display::session_entry {
inline constexpr std::size_t kLength = 0;  // 4: offset to the next entry, kShortSize or kLongSize
inline constexpr std::size_t kShortSize = 134;
inline constexpr std::size_t kLongSize = 184;

inline constexpr std::size_t kSessionId = 8;         // 8, binary: the session identifier
inline constexpr std::size_t kSessionIdWidth = 8;
inline constexpr std::size_t kConversationId = 16;   // 4: the conversation on the session, 0: none
inline constexpr std::size_t kLuAlias = 20;          // 8, ASCII, blank-filled
inline constexpr std::size_t kLuAliasWidth = 8;
inline constexpr std::size_t kPartnerLuAlias = 28;   // 8, ASCII, blank-filled
inline constexpr std::size_t kPartnerLuAliasWidth = 8;
inline constexpr std::size_t kModeName = 36;         // 8, EBCDIC, blank-filled
inline constexpr std::size_t kModeNameWidth = 8;
inline constexpr std::size_t kSendRuSize = 44;       // 2: largest request unit sent
inline constexpr std::size_t kReceiveRuSize = 46;    // 2: largest request unit received
inline constexpr std::size_t kSendPacing = 48;       // 1: send pacing window
inline constexpr std::size_t kReceivePacing = 49;    // 1: receive pacing window
inline constexpr std::size_t kLinkName = 50;         // 12: the link's name field, as its link entry
inline constexpr std::size_t kLinkNameWidth = 12;    //     has it (link_entry.h)
inline constexpr std::size_t kDestinationAddress = 62;  // 1: local-form session address,
inline constexpr std::size_t kOriginAddress = 63;       //    destination and origin; 0 on this
                                                        //    node, whose links carry no such form
inline constexpr std::size_t kAddressAssignor = 64;     // 1: which side bound the session, values
                                                        //    below
inline constexpr std::size_t kSessionType = 65;      // 1, values below
inline constexpr std::size_t kSessionState = 66;     // 1, values below

// Current kind of node only.
inline constexpr std::size_t kPcid = 68;             // 8, binary: procedure correlation
                                                     //    identifier (the binding node's; this
                                                     //    node gives the session id)
inline constexpr std::size_t kPcidWidth = 8;
inline constexpr std::size_t kPcidCpNameLength = 76; // 1: the length of the name that follows
inline constexpr std::size_t kPcidCpName = 77;       // up to 17, EBCDIC: the control point that
inline constexpr std::size_t kPcidCpNameWidth = 17;  //     generated the identifier
inline constexpr std::size_t kSessionCorrelator = 94;  // 4, binary: the node's session number
                                                       //    (the first 4 bytes of the session id)
inline constexpr std::size_t kSessionCorrelatorWidth = 4;
inline constexpr std::size_t kFqLuName = 98;         // 17, EBCDIC: the local LU
inline constexpr std::size_t kFqLuNameWidth = 17;
inline constexpr std::size_t kFqPartnerLuName = 115; // 17, EBCDIC: the partner LU
inline constexpr std::size_t kFqPartnerLuNameWidth = 17;
inline constexpr std::size_t kFmProfile = 132;       // 1: function management profile

// Long form only.
inline constexpr std::size_t kPacingType = 134;      // 1, values below
inline constexpr std::size_t kDataBytesSent = 136;   // 8 each, unsigned 64-bit counters since
inline constexpr std::size_t kDataBytesReceived = 144;  // the bind: conversation data bytes,
inline constexpr std::size_t kDataRusSent = 152;        // data request units (one per data item
inline constexpr std::size_t kDataRusReceived = 160;    // crossing the link),
inline constexpr std::size_t kControlRusSent = 168;  // responses, pacing and flow control
inline constexpr std::size_t kControlRusReceived = 176;  // (this node: its pacing acknowledgements)
inline constexpr std::size_t kCounterWidth = 8;

// kAddressAssignor
inline constexpr unsigned char kAssignedByPartner = 0;  // the partner bound the session
inline constexpr unsigned char kAssignedHere = 1;       // this node bound it

// kSessionType
inline constexpr unsigned char kTypeSscpPu = 0;
inline constexpr unsigned char kTypeSscpLu = 1;
inline constexpr unsigned char kTypeLuLu = 2;

// kSessionState
inline constexpr unsigned char kStateBinding = 1;    // BIND sent, no response yet
inline constexpr unsigned char kStateActive = 2;
inline constexpr unsigned char kStateUnbinding = 3;  // UNBIND sent, no response yet

// kFmProfile
inline constexpr unsigned char kFmProfileNone = 0;
inline constexpr unsigned char kFmProfile18 = 18;
inline constexpr unsigned char kFmProfile19 = 19;  // LU 6.2 sessions

// kPacingType
inline constexpr unsigned char kPacingFixed = 0;
inline constexpr unsigned char kPacingAdaptive = 1;
}  // namespace tavrin::display::session_entry
