// Sense data an LU 6.2 session sends and receives: in negative responses, FMH-7 and UNBIND.
// Each names the condition a program sees on the other side (the CPI-C return code in the
// comment). Mapping engine return codes to these is the session's business.
#pragma once

#include <cstdint>

namespace tavrin::sna::sense {

// Attach rejections, in the FMH-7 that answers an Attach.
inline constexpr std::uint32_t kTpNotRecognised = 0x10086021;        // CM_TPN_NOT_RECOGNIZED
inline constexpr std::uint32_t kTpNotAvailableRetry = 0x084B6031;    // CM_TP_NOT_AVAILABLE_RETRY
inline constexpr std::uint32_t kTpNotAvailableNoRetry = 0x084C0000;  // CM_TP_NOT_AVAILABLE_NO_RETRY
inline constexpr std::uint32_t kConversationTypeMismatch =
    0x10086034;                                              // CM_CONVERSATION_TYPE_MISMATCH
inline constexpr std::uint32_t kPipNotAllowed = 0x10086031;  // CM_PIP_NOT_SPECIFIED_CORRECTLY
inline constexpr std::uint32_t kPipNotSpecifiedCorrectly = 0x10086032;
inline constexpr std::uint32_t kSyncLevelNotSupported =
    0x10086041;                                                 // CM_SYNC_LVL_NOT_SUPPORTED_PGM
inline constexpr std::uint32_t kSecurityNotValid = 0x080F6051;  // CM_SECURITY_NOT_VALID
// Conversation errors, in FMH-7.
inline constexpr std::uint32_t kDeallocateAbendProgram = 0x08640000;  // CM_DEALLOCATED_ABEND
inline constexpr std::uint32_t kDeallocateAbendService = 0x08640001;  // CM_DEALLOCATED_ABEND_SVC
inline constexpr std::uint32_t kDeallocateAbendTimer = 0x08640002;    // CM_DEALLOCATED_ABEND_TIMER
inline constexpr std::uint32_t kProgramErrorNoTruncation =
    0x08890000;  // CM_PROGRAM_ERROR_NO_TRUNC / _PURGING
inline constexpr std::uint32_t kProgramErrorTruncation = 0x08890001;  // CM_PROGRAM_ERROR_TRUNC
inline constexpr std::uint32_t kServiceErrorNoTruncation =
    0x08890100;  // CM_SVC_ERROR_NO_TRUNC / _PURGING
inline constexpr std::uint32_t kServiceErrorTruncation = 0x08890101;  // CM_SVC_ERROR_TRUNC
inline constexpr std::uint32_t kResourceFailureNoRetry =
    0x1008600B;  // CM_RESOURCE_FAILURE_NO_RETRY
// On responses.
inline constexpr std::uint32_t kErpMessageForthcoming = 0x08460000;  // -RSP before an FMH-7
inline constexpr std::uint32_t kBidReject = 0x08130000;
inline constexpr std::uint32_t kBidRejectRtrFollows = 0x08140000;
inline constexpr std::uint32_t kRtrNotRequired = 0x08190000;
inline constexpr std::uint32_t kFunctionNotSupported = 0x10030000;
inline constexpr std::uint32_t kCategoryNotSupported = 0x10070000;
// Session activation, on -RSP(BIND); X'0835' carries the offset of the byte in error.
inline constexpr std::uint32_t kInvalidParameter = 0x08350000;
inline constexpr std::uint32_t kResourceNotAvailable = 0x08010000;
inline constexpr std::uint32_t kSessionLimitExceeded = 0x08050000;
inline constexpr std::uint32_t kResourceUnknown = 0x08060000;
inline constexpr std::uint32_t kNotAuthorised = 0x080F0000;
inline constexpr std::uint32_t kInvalidSessionParameters = 0x08210000;
inline constexpr std::uint32_t kInvalidModeName = 0x083B0000;
inline constexpr std::uint32_t kDuplicateSession = 0x08520000;

// X'0835 oooo' for the byte offset of a BIND field in error.
inline constexpr std::uint32_t invalid_parameter_at(std::uint16_t offset) {
  return kInvalidParameter | offset;
}

}  // namespace tavrin::sna::sense
