// Verb opcodes of the three entries (APPC, ACSSVC, ACSMGT).
#pragma once

#include <cstdint>

namespace tavrin::op {

// Conversation verbs (entry APPC).
inline constexpr std::uint16_t kAllocate = 0x0100;
inline constexpr std::uint16_t kConfirm = 0x0300;
inline constexpr std::uint16_t kConfirmed = 0x0400;
inline constexpr std::uint16_t kDeallocate = 0x0500;
inline constexpr std::uint16_t kFlush = 0x0600;
inline constexpr std::uint16_t kGetAttributes = 0x0700;
inline constexpr std::uint16_t kPrepareToReceive = 0x0A00;
inline constexpr std::uint16_t kReceiveAndWait = 0x0B00;
inline constexpr std::uint16_t kRequestToSend = 0x0E00;
inline constexpr std::uint16_t kSendData = 0x0F00;
inline constexpr std::uint16_t kSendError = 0x1000;
inline constexpr std::uint16_t kTpEnded = 0x1300;
inline constexpr std::uint16_t kTpStarted = 0x1400;
inline constexpr std::uint16_t kReceiveAllocate = 0x1600;

// Node-operator verbs (entry APPC; DISPLAY also on ACSMGT).
inline constexpr std::uint16_t kCnos = 0x1500;
inline constexpr std::uint16_t kDisplay = 0x1B00;
inline constexpr std::uint16_t kStopAm = 0x2900;
inline constexpr std::uint16_t kDeactivateLogicalLink = 0x2C00;
inline constexpr std::uint16_t kDeactivateSession = 0x2E00;
inline constexpr std::uint16_t kSecondDisplay = 0x3C00;

// Physical-link verbs (entry ACSMGT).
inline constexpr std::uint16_t kConnectPhysicalLink = 0x4600;
inline constexpr std::uint16_t kDisconnectPhysicalLink = 0x4700;

// Common services (entry ACSSVC).
inline constexpr std::uint16_t kConvert = 0x1A00;
inline constexpr std::uint16_t kLogMessage = 0x1F00;

}  // namespace tavrin::op
