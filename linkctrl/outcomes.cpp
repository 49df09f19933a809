/*
 * Chooses the text and result for a verb's return codes from constant tables, one per verb.
 * report_outcome prints the codes, has find_outcome search the table from the top, then prints the
 * text of the row it got. The first matching row wins. Each table must end in kOtherwise, because
 * the search returns the last row without comparing it.
 */
#include "outcomes.h"

#include "tavrin/return_codes.h"

namespace linkctrl {
namespace {

namespace rc = tavrin::rc;

// The count of 0 is what makes matches accept whatever secondary_rc comes with this primary_rc.
constexpr OutcomeRow any(std::uint16_t primary, const char* text, Result result) {
  return OutcomeRow{primary, {}, 0, text, result};
}
// The count must equal the number of codes listed. Unused places in the array are zero, so a count
// set too high would also match a secondary_rc of 0.
constexpr OutcomeRow with(std::uint16_t primary, std::array<std::uint32_t, 3> secondaries,
                          std::size_t count, const char* text, Result result) {
  return OutcomeRow{primary, secondaries, count, text, result};
}

// The last row of every table: what no other row matches.
constexpr OutcomeRow kOtherwise = any(0, kUnexpected, Result::kFailed);

// An attach manager that was not active is already in the state STOP_AM asks for, so that row is
// kOk and run_linkctrl goes on to the CNOS walk.
constexpr OutcomeRow kStopAm[] = {
    any(rc::kOk, "Attach Manager stopped.\n", Result::kOk),
    with(rc::kStateCheck, {rc::kAmNotActive}, 1, "Attach Manager was not active.\n", Result::kOk),
    any(rc::kBadKey, "The Key supplied on the command line was invalid.\n", Result::kFailed),
    any(rc::kNotLoaded, "APPC is not started, or the Tavrin is not active.\n", Result::kFailed),
    kOtherwise,
};

// A parameter check with a secondary_rc other than these two falls through to kOtherwise. Any
// kFailed row here ends up keeping the session and link walks from running.
constexpr OutcomeRow kCnos[] = {
    any(rc::kOk, "CNOS completed successfully.\n", Result::kOk),
    with(rc::kParameterCheck, {rc::kBadLuAlias, rc::kBadPartnerLu}, 2,
         "LU alias or partner LU alias was invalid.\n", Result::kFailed),
    any(rc::kCnosPending, "CNOS rejected - previous CNOS still outstanding.\n", Result::kFailed),
    any(rc::kCnosRejected, "CNOS rejected by partner.\n", Result::kFailed),
    with(rc::kAllocationError, {rc::kAllocateNoRetry}, 1,
         "CNOS rejected - Allocation Failure No retry.  See the error log for details.\n",
         Result::kFailed),
    kOtherwise,
};

constexpr OutcomeRow kDeactivateSession[] = {
    any(rc::kOk, "All active sessions were successfully deactivated.\n", Result::kOk),
    with(rc::kParameterCheck, {rc::kBadLuAlias, rc::kBadPartnerLu, rc::kBadModeName}, 3,
         "LU alias, partner LU alias, or mode name was invalid.\n", Result::kFailed),
    kOtherwise,
};

// A link already down, or on its way down, counts as done. link_walk ignores the result, so there
// the row only decides the text.
constexpr OutcomeRow kDeactivateLogicalLink[] = {
    any(rc::kOk, "Link deactivated, type(SOFT)\n", Result::kOk),
    with(rc::kParameterCheck, {rc::kLinkAlreadyDeactivated}, 1, "Link was already deactivated.\n",
         Result::kOk),
    with(rc::kStateCheck, {rc::kDeactivationPending}, 1,
         "Link deactivation was already in progress.\n", Result::kOk),
    kOtherwise,
};

// A full buffer is kOk because the entries that did arrive can be used; next_entry ends the list
// where the data stops. Plain success has no text, leaving just the result line.
constexpr OutcomeRow kDisplay[] = {
    any(rc::kOk, "", Result::kOk),
    with(rc::kStateCheck, {rc::kDisplayBufferFull}, 1,
         "  The results of the DISPLAY request exceed the available "
         "storage.  This\nprogram will process the returned data.  No "
         "attempt is made to handle\nthe information that was unable "
         "to be returned.\n\n",
         Result::kOk),
    kOtherwise,
};

// With the DISPLAY table, a state check with secondary_rc 0x20 has the right primary_rc but not
// the listed secondary_rc, so it matches no row.
bool matches(const OutcomeRow& row, common::VerbCodes codes) {
  if (row.primary_rc != codes.primary_rc) return false;
  if (row.secondary_count == 0) return true;
  for (std::size_t i = 0; i < row.secondary_count; ++i) {
    if (row.secondary_rcs[i] == codes.secondary_rc) return true;
  }
  return false;
}

}  // namespace

const OutcomeTable kStopAmOutcomes{kStopAm};
const OutcomeTable kCnosOutcomes{kCnos};
const OutcomeTable kDeactivateSessionOutcomes{kDeactivateSession};
const OutcomeTable kDeactivateLogicalLinkOutcomes{kDeactivateLogicalLink};
const OutcomeTable kDisplayOutcomes{kDisplay};

const OutcomeRow& find_outcome(OutcomeTable table, common::VerbCodes codes) {
  // Stops one short of the end, so the 0 that kOtherwise holds as primary_rc is never compared.
  // The table needs at least one row for back() to be valid.
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (matches(table[i], codes)) return table[i];
  }
  return table.back();
}

Result report_outcome(std::FILE* out, const char* label, OutcomeTable table,
                      common::VerbCodes codes) {
  // The label brings its own colon: codes 2 and 0x1B4 under "DISPLAY:" print as "DISPLAY: 0002,
  // 000001B4". The casts give the variadic call the types its format expects.
  std::fprintf(out, "%s %04X, %08lX\n", label, static_cast<unsigned>(codes.primary_rc),
               static_cast<unsigned long>(codes.secondary_rc));
  const OutcomeRow& row = find_outcome(table, codes);
  std::fputs(row.text, out);
  return row.result;
}

}  // namespace linkctrl
