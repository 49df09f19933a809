// CPI-C values: return codes, received indications and the values of the set calls, under
// their X/Open names. Both call forms use these numbers; only how the integers are passed differs.
#pragma once

#include <cstddef>
#include <cstdint>

using CM_INT32 = std::int32_t;

// Both call forms take the ID as a bare unsigned char pointer, so the compiler cannot check its
// size: a buffer passed to CMINIT or CMACCP needs room for all 8 bytes.
inline constexpr std::size_t kConversationIdWidth = 8;
// tavrin::side_info has its own constant of this name, also 8; inside that namespace it hides this
// one, so the two have to change together.
inline constexpr std::size_t kSymDestNameWidth = 8;

// return_code
inline constexpr CM_INT32 CM_OK = 0;
inline constexpr CM_INT32 CM_ALLOCATE_FAILURE_NO_RETRY = 1;
inline constexpr CM_INT32 CM_ALLOCATE_FAILURE_RETRY = 2;
inline constexpr CM_INT32 CM_CONVERSATION_TYPE_MISMATCH = 3;
// The codes are not consecutive (4, 12 to 16 and 29 have no name here), so each value is spelled
// out; automatic numbering would shift every code after a gap.
inline constexpr CM_INT32 CM_PIP_NOT_SPECIFIED_CORRECTLY = 5;
inline constexpr CM_INT32 CM_SECURITY_NOT_VALID = 6;
inline constexpr CM_INT32 CM_SYNC_LVL_NOT_SUPPORTED_LU = 7;
inline constexpr CM_INT32 CM_SYNC_LVL_NOT_SUPPORTED_PGM = 8;
inline constexpr CM_INT32 CM_TPN_NOT_RECOGNIZED = 9;
inline constexpr CM_INT32 CM_TP_NOT_AVAILABLE_NO_RETRY = 10;
inline constexpr CM_INT32 CM_TP_NOT_AVAILABLE_RETRY = 11;
inline constexpr CM_INT32 CM_DEALLOCATED_ABEND = 17;
inline constexpr CM_INT32 CM_DEALLOCATED_NORMAL = 18;
inline constexpr CM_INT32 CM_PARAMETER_ERROR = 19;
// In the by-reference form this code accompanies a function result of 1. The direct form returns
// void, so return_code is the only place where its caller can see a failure.
inline constexpr CM_INT32 CM_PRODUCT_SPECIFIC_ERROR = 20;
inline constexpr CM_INT32 CM_PROGRAM_ERROR_NO_TRUNC = 21;
inline constexpr CM_INT32 CM_PROGRAM_ERROR_PURGING = 22;
inline constexpr CM_INT32 CM_PROGRAM_ERROR_TRUNC = 23;
inline constexpr CM_INT32 CM_PROGRAM_PARAMETER_CHECK = 24;
inline constexpr CM_INT32 CM_PROGRAM_STATE_CHECK = 25;
inline constexpr CM_INT32 CM_RESOURCE_FAILURE_NO_RETRY = 26;
inline constexpr CM_INT32 CM_RESOURCE_FAILURE_RETRY = 27;
inline constexpr CM_INT32 CM_UNSUCCESSFUL = 28;
inline constexpr CM_INT32 CM_DEALLOCATED_ABEND_SVC = 30;
inline constexpr CM_INT32 CM_DEALLOCATED_ABEND_TIMER = 31;
inline constexpr CM_INT32 CM_SVC_ERROR_NO_TRUNC = 32;
inline constexpr CM_INT32 CM_SVC_ERROR_PURGING = 33;
inline constexpr CM_INT32 CM_SVC_ERROR_TRUNC = 34;

// data_received
inline constexpr CM_INT32 CM_NO_DATA_RECEIVED = 0;
// Each parameter has its own number space, and all are plain CM_INT32: 1 is also
// CM_ALLOCATE_FAILURE_NO_RETRY, and the compiler accepts a comparison with the wrong group.
inline constexpr CM_INT32 CM_DATA_RECEIVED = 1;
inline constexpr CM_INT32 CM_COMPLETE_DATA_RECEIVED = 2;
inline constexpr CM_INT32 CM_INCOMPLETE_DATA_RECEIVED = 3;

// status_received
inline constexpr CM_INT32 CM_NO_STATUS_RECEIVED = 0;
inline constexpr CM_INT32 CM_SEND_RECEIVED = 1;
inline constexpr CM_INT32 CM_CONFIRM_RECEIVED = 2;
// Compare for equality, not by bits: 3 happens to equal 1 | 2, but CM_CONFIRM_DEALLOC_RECEIVED is
// 4 and does not contain the 2 of CM_CONFIRM_RECEIVED.
inline constexpr CM_INT32 CM_CONFIRM_SEND_RECEIVED = 3;
inline constexpr CM_INT32 CM_CONFIRM_DEALLOC_RECEIVED = 4;

// request_to_send_received
inline constexpr CM_INT32 CM_REQ_TO_SEND_NOT_RECEIVED = 0;
inline constexpr CM_INT32 CM_REQ_TO_SEND_RECEIVED = 1;

// conversation_type (CMSCT, CMECT)
inline constexpr CM_INT32 CM_BASIC_CONVERSATION = 0;
inline constexpr CM_INT32 CM_MAPPED_CONVERSATION = 1;

// sync_level (CMSSL, CMESL)
inline constexpr CM_INT32 CM_NONE = 0;
inline constexpr CM_INT32 CM_CONFIRM = 1;

// return_control (CMSRC)
inline constexpr CM_INT32 CM_WHEN_SESSION_ALLOCATED = 0;
inline constexpr CM_INT32 CM_IMMEDIATE = 1;

// receive_type (CMSRT)
inline constexpr CM_INT32 CM_RECEIVE_AND_WAIT = 0;
inline constexpr CM_INT32 CM_RECEIVE_IMMEDIATE = 1;

// send_type (CMSST)
inline constexpr CM_INT32 CM_BUFFER_DATA = 0;
inline constexpr CM_INT32 CM_SEND_AND_FLUSH = 1;
inline constexpr CM_INT32 CM_SEND_AND_CONFIRM = 2;
inline constexpr CM_INT32 CM_SEND_AND_PREP_TO_RECEIVE = 3;
inline constexpr CM_INT32 CM_SEND_AND_DEALLOCATE = 4;

// error_direction (CMSED)
inline constexpr CM_INT32 CM_RECEIVE_ERROR = 0;
inline constexpr CM_INT32 CM_SEND_ERROR = 1;

// deallocate_type (CMSDT)
inline constexpr CM_INT32 CM_DEALLOCATE_SYNC_LEVEL = 0;
inline constexpr CM_INT32 CM_DEALLOCATE_FLUSH = 1;
// Confirm is 2 here and in prepare_to_receive_type, but 1 in sync_level, so a value cannot be
// carried from one set call to another.
inline constexpr CM_INT32 CM_DEALLOCATE_CONFIRM = 2;
inline constexpr CM_INT32 CM_DEALLOCATE_ABEND = 3;

// prepare_to_receive_type (CMSPTR)
inline constexpr CM_INT32 CM_PREP_TO_RECEIVE_SYNC_LEVEL = 0;
inline constexpr CM_INT32 CM_PREP_TO_RECEIVE_FLUSH = 1;
inline constexpr CM_INT32 CM_PREP_TO_RECEIVE_CONFIRM = 2;

// fill (CMSF): basic conversations only
inline constexpr CM_INT32 CM_FILL_LL = 0;
inline constexpr CM_INT32 CM_FILL_BUFFER = 1;

// conversation_security_type (CMSCST)
inline constexpr CM_INT32 CM_SECURITY_NONE = 0;
inline constexpr CM_INT32 CM_SECURITY_SAME = 1;
inline constexpr CM_INT32 CM_SECURITY_PROGRAM = 2;

// conversation_state (CMECS)
inline constexpr CM_INT32 CM_INITIALIZE_STATE = 2;
// States start at 2, so a zeroed variable matches none of them.
inline constexpr CM_INT32 CM_SEND_STATE = 3;
inline constexpr CM_INT32 CM_RECEIVE_STATE = 4;
inline constexpr CM_INT32 CM_SEND_PENDING_STATE = 5;
inline constexpr CM_INT32 CM_CONFIRM_STATE = 6;
inline constexpr CM_INT32 CM_CONFIRM_SEND_STATE = 7;
inline constexpr CM_INT32 CM_CONFIRM_DEALLOCATE_STATE = 8;

// Side information (XCMSSI, XCMESI): TP name type and conversation security type.
inline constexpr CM_INT32 XC_APPLICATION_TP = 0;
// Stored at kTpNameType in the entry. On a little-endian host the direct form holds 1 as 01 00 00
// 00, and entry_to_be turns it into 00 00 00 01.
inline constexpr CM_INT32 XC_SNA_SERVICE_TP = 1;
// Zero reads the same in either byte order, so an entry whose integers are zeroed means
// XC_APPLICATION_TP with no security in both call forms.
inline constexpr CM_INT32 XC_SECURITY_NONE = 0;
inline constexpr CM_INT32 XC_SECURITY_SAME = 1;
inline constexpr CM_INT32 XC_SECURITY_PROGRAM = 2;
