// What each return code of the verb and call services means and what usually causes it, beside
// the codes themselves (return_codes.h, cpic/values.h): the tables `tavrinctl explain` reads.
// Each row names its code by the constant, so a code and its meaning are kept in one place.
// Texts only: nothing here decides how a code is handled.
#pragma once

#include <cstdint>

#include "tavrin/cpic/values.h"
#include "tavrin/return_codes.h"

namespace tavrin::meanings {

// Four constant tables turn a numeric return code into readable text: a name, what the code means
// and what to look at. Primary, sense and CPI-C codes are each keyed by a single number and share
// one row type, while APPC secondary codes are keyed by a primary and secondary pair and have
// their own. The number alone does not say which table applies, so a reader must first know which
// kind of code it holds. An allocation error's secondary code can be in either the secondary or
// the sense table, so explaining one fully means consulting both. The rows are constexpr data
// pointing at string literals, so they need no set-up or freeing and can be read at any time.
struct Meaning {
  // The search key of a row. It is 32 bits wide because the same struct carries SNA sense codes,
  // which fill four bytes, as well as the shorter primary codes. Brace initialization refuses
  // narrowing, so a constant that is negative or too large stops the build instead of being cut
  // down. Uniqueness is not checked: a second row with the same code compiles, and a search that
  // stops at the first match would not reach it.
  std::uint32_t code;
  // Typed by hand beside the constant, so renaming a constant leaves this text as it was and both
  // need changing. It also can't be derived from the identifier by rule: kStateCheck becomes
  // "STATE_CHECK", but kSenseTpNameNotRecognized becomes "TPN_NOT_RECOGNIZED", and the CPI-C rows
  // keep the CM_ prefix of their constants.
  const char* name;
  // A short clause with no closing full stop, so that it can be set into a line of output. Long
  // texts are split into adjacent literals, which the compiler joins with nothing between them, so
  // the space at the end of a piece matters: in the SVC_ERROR_PURGING row "data " and "was purged"
  // would otherwise run together. A comma lost between this text and the next field joins the two
  // in the same way, and the row still compiles with one field fewer.
  const char* meaning;
  // A single "-" means that no cause is given, as for kOk. Each row spells it out because a row
  // with only three initializers compiles too and leaves this pointer null, which code printing
  // the text may not expect. Many causes quote tavrinctl commands, configuration keys or
  // environment variables, so a change to one of those has to be carried into these strings by
  // hand.
  const char* cause;  // the usual cause, or what to look at
};

// APPC primary_rc.
inline constexpr Meaning kPrimary[] = {
    {rc::kOk, "OK", "the verb completed", "-"},
    {rc::kParameterCheck, "PARAMETER_CHECK", "a field of the verb block is not valid",
     "the secondary code names the field: a bad TP or conversation id, an unknown LU alias, "
     "partner or mode name, a block too short"},
    {rc::kStateCheck, "STATE_CHECK", "the verb is not allowed in the conversation's state",
     "a send in Receive state, a receive in Send state, or a management verb whose object is "
     "already in that state (see the secondary code)"},
    {rc::kAllocationError, "ALLOCATION_ERROR", "the conversation could not be allocated",
     "the secondary code says why: no session (limit 0, partner node not reached) or a sense "
     "code from the partner's attach manager"},
    {rc::kDeallocAbend, "DEALLOC_ABEND", "the partner deallocated the conversation abnormally",
     "the partner program failed or ended with DEALLOCATE ABEND"},
    {rc::kDeallocAbendProg, "DEALLOC_ABEND_PROG", "the partner program deallocated abnormally",
     "the partner program ended the conversation with DEALLOCATE ABEND_PROG"},
    {rc::kDeallocAbendSvc, "DEALLOC_ABEND_SVC", "the partner's service deallocated abnormally",
     "the partner's node ended the conversation"},
    {rc::kDeallocAbendTimer, "DEALLOC_ABEND_TIMER", "the partner deallocated on a timer",
     "the partner gave up waiting"},
    {rc::kDeallocNormal, "DEALLOC_NORMAL", "the partner ended the conversation normally",
     "the partner program finished; nothing more comes"},
    {rc::kProgramErrorNoTrunc, "PROGRAM_ERROR_NO_TRUNC", "the partner issued SEND_ERROR",
     "the partner found something wrong in what it received (FileServer: a file it cannot "
     "serve)"},
    {rc::kProgramErrorTrunc, "PROGRAM_ERROR_TRUNC", "the partner issued SEND_ERROR mid-record",
     "the partner gave up sending a logical record"},
    {rc::kProgramErrorPurging, "PROGRAM_ERROR_PURGING",
     "the partner issued SEND_ERROR and data was purged", "the partner refused what was sent"},
    {rc::kResourceFailureRetry, "RESOURCE_FAILURE_RETRY",
     "the session under the conversation failed; a retry may work",
     "the link went down, the partner's node stopped, or an operator ended the session"},
    {rc::kResourceFailureNoRetry, "RESOURCE_FAILURE_NO_RETRY",
     "the session under the conversation failed for good", "the partner broke the protocol"},
    {rc::kSvcErrorNoTrunc, "SVC_ERROR_NO_TRUNC", "the partner's service reported an error",
     "-"},
    {rc::kSvcErrorPurging, "SVC_ERROR_PURGING", "the partner's service reported an error; data "
     "was purged", "-"},
    {rc::kUnsuccessful, "UNSUCCESSFUL", "the verb did not do what it was asked",
     "a receive immediate with nothing there, or the node could not store a log entry or side "
     "information (its log says why)"},
    {rc::kCnosPending, "CNOS_PENDING", "a change of session limits is still outstanding",
     "the partner answers once the pair's sessions are out of use"},
    {rc::kCnosRejected, "CNOS_REJECTED", "the partner refused the change of session limits",
     "the partner's definition of this LU says cnos = \"reject\""},
    {rc::kAppcAbended, "APPC_ABENDED", "APPC ended abnormally", "the node service failed"},
    {rc::kNotLoaded, "NOT_LOADED", "the APPC service is not started",
     "no node runs: TAVRIN_NODE and TAVRIN_RUNTIME_DIR name none (tavrinctl status)"},
    {rc::kNotStarted, "NOT_STARTED", "the service is not started",
     "no node runs, or the component service was stopped (tavrinctl service start)"},
    {rc::kBadKey, "BAD_KEY", "the management key is wrong",
     "the verb's key does not match the node's management_key_hash"},
    {rc::kNotSupported, "NOT_SUPPORTED", "the verb is not supported", "-"},
};

// APPC secondary_rc, as they go with their primary code.
struct SecondaryMeaning {
  // The first half of the key. It is 16 bits wide where Meaning::code has 32, but both are
  // unsigned, so comparing the two widens this one without changing its value. The rows use three
  // primaries, kParameterCheck, kStateCheck and kAllocationError, and each of them also has its
  // own row in kPrimary.
  std::uint16_t primary;
  // The second half of the key, to be matched together with the primary. Related conditions can
  // sit under different primaries: a link that is already inactive is kParameterCheck with
  // kLinkAlreadyDeactivated, while one still going down is kStateCheck with kDeactivationPending.
  // A row filed under the wrong primary would compile and then not be found by a search on the
  // pair.
  std::uint32_t secondary;
  // Names the secondary code alone. Output that should show both halves takes the primary's name
  // from its row in kPrimary.
  const char* name;
  // Narrows the general text of the primary code. For kParameterCheck, kPrimary says only that a
  // field of the verb block is not valid; with kBadModeName, this text adds that no mode of that
  // name exists.
  const char* meaning;
  // Follows the same convention as Meaning::cause, with "-" where none is given, as in the
  // BAD_SEND_TYPE row, so that the pointer is set in every row.
  const char* cause;
};

// Rows are grouped by primary code, and the array takes its size from them, so adding one needs no
// count changed. For kAllocationError only the two local outcomes are here, kAllocateNoRetry and
// kAllocateRetry; sense codes are in kSense, which CPI-C failures share. For example,
// kAllocationError with kAllocateRetry matches the last row, but with kSenseTpNameNotRecognized it
// matches none here, and the text comes from kSense: "the partner has no TP of that name". A pair
// found in neither table has no text, so a reader needs an answer for that case.
inline constexpr SecondaryMeaning kSecondary[] = {
    {rc::kParameterCheck, rc::kBadTpId, "BAD_TP_ID", "the tp_id names no program of this process",
     "TP_STARTED was not issued, or the program already ended"},
    {rc::kParameterCheck, rc::kBadConvId, "BAD_CONV_ID",
     "the conv_id names no conversation of the program", "the conversation already ended"},
    {rc::kParameterCheck, rc::kBadLuAlias, "BAD_LU_ALIAS", "no local LU of that alias",
     "the alias is not in the node's [[nodes.NAME.lus]]"},
    {rc::kParameterCheck, rc::kBadBlockLength, "BAD_BLOCK_LENGTH",
     "the verb block is too short for its opcode", "a program built with another layout"},
    {rc::kParameterCheck, rc::kBadPointer, "BAD_POINTER", "a far pointer does not resolve",
     "a buffer not obtained from the Zolvane layer, or too short"},
    {rc::kParameterCheck, rc::kBadSendType, "BAD_SEND_TYPE", "the send type is not valid", "-"},
    {rc::kParameterCheck, rc::kBadField, "BAD_FIELD", "a field's value is outside its range", "-"},
    {rc::kParameterCheck, rc::kUnknownPartner, "UNKNOWN_PARTNER", "the partner LU is not known",
     "the alias or name is not among the node's partner LUs or the network's LUs"},
    {rc::kParameterCheck, rc::kBadModeName, "BAD_MODE_NAME", "no mode of that name",
     "the mode is not among the node's modes"},
    {rc::kParameterCheck, rc::kBadPartnerLu, "BAD_PARTNER_LU", "the partner LU name is not valid",
     "-"},
    {rc::kParameterCheck, rc::kTooManySections, "TOO_MANY_SECTIONS",
     "DISPLAY asked for more sections than the node's display level has",
     "a program of the newer kind on a node run at display_level = \"old\""},
    {rc::kParameterCheck, rc::kLinkAlreadyDeactivated, "LINK_ALREADY_DEACTIVATED",
     "the link is inactive already", "tavrinctl link start brings it back"},
    {rc::kStateCheck, rc::kBadState, "BAD_STATE", "the verb is not allowed in this state",
     "the program's order of verbs differs from its partner's"},
    {rc::kStateCheck, rc::kDisplayBufferFull, "DISPLAY_BUFFER_FULL",
     "the DISPLAY data did not fit the buffer", "what fitted was returned"},
    {rc::kStateCheck, rc::kAmNotActive, "AM_NOT_ACTIVE", "the attach manager is stopped already",
     "tavrinctl am start starts it"},
    {rc::kStateCheck, rc::kDeactivationPending, "DEACTIVATION_PENDING",
     "the link is already going down", "its sessions are still in use"},
    {rc::kAllocationError, rc::kAllocateNoRetry, "ALLOCATE_NO_RETRY",
     "no session can be had; a retry will not help",
     "the session limit of the LU pair and mode is 0 (tavrinctl modes, tavrinctl cnos)"},
    {rc::kAllocationError, rc::kAllocateRetry, "ALLOCATE_RETRY",
     "no session could be had now; a retry may work",
     "the partner's node is not reached (not running, or the link is down: tavrinctl links)"},
};

// SNA sense codes (the secondary code of an allocation error, a CPI-C failure's cause).
inline constexpr Meaning kSense[] = {
    {rc::kSenseTpNotAvailableRetry, "TP_NOT_AVAILABLE_RETRY",
     "the partner's TP is not available now; a retry may work",
     "the partner's attach manager is stopped, or a queued TP was not started by hand in time"},
    {rc::kSenseTpNotAvailableNoRetry, "TP_NOT_AVAILABLE_NO_RETRY",
     "the partner's TP could not be started",
     "its command failed to start or ended before taking the conversation (tavrinctl tplog "
     "NAME on the partner's node)"},
    {rc::kSenseTpNameNotRecognized, "TPN_NOT_RECOGNIZED", "the partner has no TP of that name",
     "no [[nodes.NAME.tps]] definition of that name on the partner's node (tavrinctl tps)"},
    {rc::kSenseConversationTypeMismatch, "CONVERSATION_TYPE_MISMATCH",
     "the partner TP does not take this conversation type", "basic against mapped"},
    {rc::kSenseSyncLevelNotSupported, "SYNC_LEVEL_NOT_SUPPORTED",
     "the partner TP does not take this sync level", "-"},
    {rc::kSenseSecurityNotValid, "SECURITY_NOT_VALID", "the conversation's security was refused",
     "a user or password the partner's node does not know, or none where the TP requires one"},
    {rc::kSensePacingError, "PACING_ERROR", "the partner sent beyond its pacing window",
     "the session was ended for it"},
};

// CPI-C return codes.
inline constexpr Meaning kCpic[] = {
    {CM_OK, "CM_OK", "the call completed", "-"},
    {CM_ALLOCATE_FAILURE_NO_RETRY, "CM_ALLOCATE_FAILURE_NO_RETRY",
     "the conversation could not be allocated; a retry will not help",
     "the session limit is 0, or the side information names a partner or mode not known"},
    {CM_ALLOCATE_FAILURE_RETRY, "CM_ALLOCATE_FAILURE_RETRY",
     "the conversation could not be allocated now; a retry may work",
     "the partner's node is not reached (tavrinctl links)"},
    {CM_CONVERSATION_TYPE_MISMATCH, "CM_CONVERSATION_TYPE_MISMATCH",
     "the partner TP does not take this conversation type", "-"},
    {CM_PIP_NOT_SPECIFIED_CORRECTLY, "CM_PIP_NOT_SPECIFIED_CORRECTLY",
     "program initialization parameters were refused", "-"},
    {CM_SECURITY_NOT_VALID, "CM_SECURITY_NOT_VALID", "the conversation's security was refused",
     "a user or password the partner's node does not know"},
    {CM_SYNC_LVL_NOT_SUPPORTED_LU, "CM_SYNC_LVL_NOT_SUPPORTED_LU",
     "the partner LU does not take this sync level", "-"},
    {CM_SYNC_LVL_NOT_SUPPORTED_PGM, "CM_SYNC_LVL_NOT_SUPPORTED_PGM",
     "the partner TP does not take this sync level", "-"},
    {CM_TPN_NOT_RECOGNIZED, "CM_TPN_NOT_RECOGNIZED", "the partner has no TP of that name",
     "the side information's TP name is not defined on the partner's node (tavrinctl tps)"},
    {CM_TP_NOT_AVAILABLE_NO_RETRY, "CM_TP_NOT_AVAILABLE_NO_RETRY",
     "the partner's TP could not be started", "its command failed or ended early (tavrinctl tplog)"},
    {CM_TP_NOT_AVAILABLE_RETRY, "CM_TP_NOT_AVAILABLE_RETRY",
     "the partner's TP is not available now; a retry may work",
     "the partner's attach manager is stopped, or a queued TP was not started in time"},
    {CM_DEALLOCATED_ABEND, "CM_DEALLOCATED_ABEND", "the partner deallocated abnormally",
     "the partner program failed or ended with CM_DEALLOCATE_ABEND"},
    {CM_DEALLOCATED_NORMAL, "CM_DEALLOCATED_NORMAL", "the partner ended the conversation", "-"},
    {CM_PARAMETER_ERROR, "CM_PARAMETER_ERROR", "a characteristic names what is not there",
     "side information that does not exist (tavrinctl sideinfo), or a mode or partner unknown"},
    {CM_PRODUCT_SPECIFIC_ERROR, "CM_PRODUCT_SPECIFIC_ERROR", "the service could not do it",
     "no node runs, the CPI-C service is stopped, or the node could not store something (its "
     "log says why)"},
    {CM_PROGRAM_ERROR_NO_TRUNC, "CM_PROGRAM_ERROR_NO_TRUNC", "the partner issued CMSERR",
     "the partner refused what it received (DOCVAULT: a file it does not have)"},
    {CM_PROGRAM_ERROR_PURGING, "CM_PROGRAM_ERROR_PURGING",
     "the partner issued CMSERR; data was purged", "-"},
    {CM_PROGRAM_ERROR_TRUNC, "CM_PROGRAM_ERROR_TRUNC", "the partner issued CMSERR mid-record",
     "-"},
    {CM_PROGRAM_PARAMETER_CHECK, "CM_PROGRAM_PARAMETER_CHECK", "a parameter is not valid",
     "an unknown conversation_ID, a length out of range, a value the call does not take"},
    {CM_PROGRAM_STATE_CHECK, "CM_PROGRAM_STATE_CHECK",
     "the call is not allowed in the conversation's state",
     "the program's order of calls differs from its partner's"},
    {CM_RESOURCE_FAILURE_NO_RETRY, "CM_RESOURCE_FAILURE_NO_RETRY",
     "the session failed for good", "the partner broke the protocol"},
    {CM_RESOURCE_FAILURE_RETRY, "CM_RESOURCE_FAILURE_RETRY",
     "the session failed; a retry may work",
     "the link went down, the partner's node stopped, or an operator ended the session"},
    {CM_UNSUCCESSFUL, "CM_UNSUCCESSFUL", "the call did not do what it was asked",
     "a receive immediate with nothing there"},
    {CM_DEALLOCATED_ABEND_SVC, "CM_DEALLOCATED_ABEND_SVC",
     "the partner's service deallocated abnormally", "-"},
    {CM_DEALLOCATED_ABEND_TIMER, "CM_DEALLOCATED_ABEND_TIMER",
     "the partner deallocated on a timer", "-"},
    {CM_SVC_ERROR_NO_TRUNC, "CM_SVC_ERROR_NO_TRUNC", "the partner's service reported an error",
     "-"},
    {CM_SVC_ERROR_PURGING, "CM_SVC_ERROR_PURGING",
     "the partner's service reported an error; data was purged", "-"},
    {CM_SVC_ERROR_TRUNC, "CM_SVC_ERROR_TRUNC",
     "the partner's service reported an error mid-record", "-"},
};

}  // namespace tavrin::meanings
