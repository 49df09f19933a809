// Primary and secondary return codes, SNA sense codes and what_received values of the verb
// service. Codes are numbers; the block stores them most significant byte first.
#pragma once

#include <cstdint>

namespace tavrin::rc {

// primary_rc
inline constexpr std::uint16_t kOk = 0x0000;
inline constexpr std::uint16_t kParameterCheck = 0x0001;
inline constexpr std::uint16_t kStateCheck = 0x0002;
inline constexpr std::uint16_t kAllocationError = 0x0003;
inline constexpr std::uint16_t kDeallocAbend = 0x0005;       // the partner ended abnormally
inline constexpr std::uint16_t kDeallocAbendProg = 0x0006;
inline constexpr std::uint16_t kDeallocAbendSvc = 0x0007;
inline constexpr std::uint16_t kDeallocAbendTimer = 0x0008;
inline constexpr std::uint16_t kDeallocNormal = 0x0009;      // the partner ended the conversation
inline constexpr std::uint16_t kProgramErrorNoTrunc = 0x000C;
inline constexpr std::uint16_t kProgramErrorTrunc = 0x000D;    // a basic record was cut short
inline constexpr std::uint16_t kProgramErrorPurging = 0x000E;
inline constexpr std::uint16_t kResourceFailureRetry = 0x000F;    // the session failed; retry may work
inline constexpr std::uint16_t kResourceFailureNoRetry = 0x0010;  // the session failed for good
inline constexpr std::uint16_t kSvcErrorNoTrunc = 0x0011;
inline constexpr std::uint16_t kSvcErrorPurging = 0x0012;
inline constexpr std::uint16_t kUnsuccessful = 0x0014;
inline constexpr std::uint16_t kCnosPending = 0x0017;
inline constexpr std::uint16_t kCnosRejected = 0x0018;
inline constexpr std::uint16_t kAppcAbended = 0xF003;
inline constexpr std::uint16_t kNotLoaded = 0xF004;  // service not started or APPC not loaded
inline constexpr std::uint16_t kNotStarted = 0xF012;
inline constexpr std::uint16_t kBadKey = 0xF020;
inline constexpr std::uint16_t kNotSupported = 0xFFFF;

// secondary_rc with kParameterCheck
inline constexpr std::uint32_t kBadTpId = 0x00000001;
inline constexpr std::uint32_t kBadConvId = 0x00000002;
inline constexpr std::uint32_t kBadLuAlias = 0x00000003;
inline constexpr std::uint32_t kBadBlockLength = 0x00000005;  // block too short for its opcode
inline constexpr std::uint32_t kBadPointer = 0x00000006;      // a far pointer that does not resolve
inline constexpr std::uint32_t kBadSendType = 0x00000007;
inline constexpr std::uint32_t kBadField = 0x00000008;        // a field value outside its range
inline constexpr std::uint32_t kUnknownPartner = 0x00000018;  // partner LU not configured
inline constexpr std::uint32_t kBadModeName = 0x00000157;
inline constexpr std::uint32_t kBadPartnerLu = 0x0000015B;
inline constexpr std::uint32_t kTooManySections = 0x000001B5;  // DISPLAY: more than this level has
inline constexpr std::uint32_t kLinkAlreadyDeactivated = 0x0000050F;

// secondary_rc with kStateCheck
inline constexpr std::uint32_t kBadState = 0x00000020;
inline constexpr std::uint32_t kDisplayBufferFull = 0x000001B4;
inline constexpr std::uint32_t kAmNotActive = 0x00000508;
inline constexpr std::uint32_t kDeactivationPending = 0x0000050D;

// secondary_rc with kAllocationError: retry hints or an SNA sense code
inline constexpr std::uint32_t kAllocateNoRetry = 0x00000004;
inline constexpr std::uint32_t kAllocateRetry = 0x00000005;
inline constexpr std::uint32_t kSenseTpNotAvailableRetry = 0x084B6031;
inline constexpr std::uint32_t kSenseTpNotAvailableNoRetry = 0x084C0000;
inline constexpr std::uint32_t kSenseTpNameNotRecognized = 0x10086021;
inline constexpr std::uint32_t kSenseConversationTypeMismatch = 0x10086034;
inline constexpr std::uint32_t kSenseSyncLevelNotSupported = 0x10086041;
inline constexpr std::uint32_t kSenseSecurityNotValid = 0x080F6051;
// The partner broke session pacing (it sent beyond the window it was given): the session ends.
inline constexpr std::uint32_t kSensePacingError = 0x20110000;

}  // namespace tavrin::rc

namespace tavrin::wr {

// what_received: the high byte is a status, the low byte says what data arrived.
inline constexpr std::uint16_t kNone = 0x0000;
inline constexpr std::uint16_t kData = 0x0001;            // basic, fill by buffer
inline constexpr std::uint16_t kDataComplete = 0x0002;    // a whole record (or its last piece)
inline constexpr std::uint16_t kDataIncomplete = 0x0004;  // part of a record; more follows
inline constexpr std::uint16_t kLlTruncated = 0x0006;
inline constexpr std::uint16_t kSend = 0x0100;               // the partner now receives
inline constexpr std::uint16_t kConfirm = 0x0200;            // the partner asks to confirm
inline constexpr std::uint16_t kConfirmSend = 0x0300;        // confirm, then this side sends
inline constexpr std::uint16_t kConfirmDeallocate = 0x0400;  // confirm the deallocation

inline constexpr std::uint16_t kDataMask = 0x00FF;
inline constexpr std::uint16_t kStatusMask = 0xFF00;

}  // namespace tavrin::wr
