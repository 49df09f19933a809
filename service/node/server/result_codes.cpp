/*
 * Translates the engine's Result into what each programming interface returns: a primary and
 * secondary code for APPC, a single number for CPI-C. Both functions are plain mappings without
 * state. They name the same outcomes, so an outcome added to the engine needs a case in both.
 */
#include "result_codes.h"

#include "tavrin/cpic/values.h"
#include "tavrin/return_codes.h"

namespace tavrin::node {

// The detail becomes the secondary code only for parameter checks, state checks and refused
// allocations; other outcomes have a fixed one. A refusal with detail kSenseSecurityNotValid, for
// example, gives kAllocationError with that same sense code.
AppcCodes appc_codes(const Result& result) {
  switch (result.outcome) {
    case Outcome::kOk: return {rc::kOk, 0};
    case Outcome::kParameterCheck: return {rc::kParameterCheck, result.detail};
    case Outcome::kStateCheck: return {rc::kStateCheck, result.detail};
    case Outcome::kAllocationRefused: return {rc::kAllocationError, result.detail};
    // These two share their primary code with a refused allocation, so only the secondary tells a
    // program whether a retry is worthwhile.
    case Outcome::kAllocFailureNoRetry: return {rc::kAllocationError, rc::kAllocateNoRetry};
    case Outcome::kAllocFailureRetry: return {rc::kAllocationError, rc::kAllocateRetry};
    case Outcome::kDeallocNormal: return {rc::kDeallocNormal, 0};
    case Outcome::kDeallocAbendProgram: return {rc::kDeallocAbendProg, 0};
    case Outcome::kDeallocAbendService: return {rc::kDeallocAbendSvc, 0};
    case Outcome::kDeallocAbendTimer: return {rc::kDeallocAbendTimer, 0};
    case Outcome::kProgramErrorNoTrunc: return {rc::kProgramErrorNoTrunc, 0};
    case Outcome::kProgramErrorPurging: return {rc::kProgramErrorPurging, 0};
    case Outcome::kProgramErrorTrunc: return {rc::kProgramErrorTrunc, 0};
    case Outcome::kResourceFailureRetry: return {rc::kResourceFailureRetry, 0};
    case Outcome::kResourceFailureNoRetry: return {rc::kResourceFailureNoRetry, 0};
    case Outcome::kUnsuccessful: return {rc::kUnsuccessful, 0};
  }
  // Reached only by a value that no case names.
  return {rc::kNotSupported, 0};
}

// CPI-C has one number to return, so the detail of a parameter or state check is dropped here;
// only a refused allocation still looks at it.
std::int32_t cpic_return_code(const Result& result) {
  switch (result.outcome) {
    case Outcome::kOk: return CM_OK;
    case Outcome::kParameterCheck: return CM_PROGRAM_PARAMETER_CHECK;
    case Outcome::kStateCheck: return CM_PROGRAM_STATE_CHECK;
    case Outcome::kAllocationRefused:
      // The detail is the sense code of the refusal. For example, kSenseTpNotAvailableRetry gives
      // CM_TP_NOT_AVAILABLE_RETRY, while a sense code not listed falls to the general failure
      // without retry, so a program is not told to repeat an allocation for an unknown reason.
      switch (result.detail) {
        case rc::kSenseTpNameNotRecognized: return CM_TPN_NOT_RECOGNIZED;
        case rc::kSenseTpNotAvailableNoRetry: return CM_TP_NOT_AVAILABLE_NO_RETRY;
        case rc::kSenseTpNotAvailableRetry: return CM_TP_NOT_AVAILABLE_RETRY;
        case rc::kSenseConversationTypeMismatch: return CM_CONVERSATION_TYPE_MISMATCH;
        case rc::kSenseSyncLevelNotSupported: return CM_SYNC_LVL_NOT_SUPPORTED_PGM;
        case rc::kSenseSecurityNotValid: return CM_SECURITY_NOT_VALID;
        default: return CM_ALLOCATE_FAILURE_NO_RETRY;
      }
    case Outcome::kAllocFailureNoRetry: return CM_ALLOCATE_FAILURE_NO_RETRY;
    case Outcome::kAllocFailureRetry: return CM_ALLOCATE_FAILURE_RETRY;
    case Outcome::kDeallocNormal: return CM_DEALLOCATED_NORMAL;
    // An abend by the program and one by a service give the same number here, though appc_codes
    // keeps them apart.
    case Outcome::kDeallocAbendProgram:
    case Outcome::kDeallocAbendService: return CM_DEALLOCATED_ABEND;
    case Outcome::kDeallocAbendTimer: return CM_DEALLOCATED_ABEND_TIMER;
    case Outcome::kProgramErrorNoTrunc: return CM_PROGRAM_ERROR_NO_TRUNC;
    case Outcome::kProgramErrorPurging: return CM_PROGRAM_ERROR_PURGING;
    case Outcome::kProgramErrorTrunc: return CM_PROGRAM_ERROR_TRUNC;
    case Outcome::kResourceFailureRetry: return CM_RESOURCE_FAILURE_RETRY;
    case Outcome::kResourceFailureNoRetry: return CM_RESOURCE_FAILURE_NO_RETRY;
    case Outcome::kUnsuccessful: return CM_UNSUCCESSFUL;
  }
  // The counterpart of kNotSupported in appc_codes, for an outcome that no case names.
  return CM_PRODUCT_SPECIFIC_ERROR;
}

}  // namespace tavrin::node
