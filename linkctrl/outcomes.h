// The outcome tables of LINKCTRL's verbs: for each verb, the codes it can answer with, the text
// shown for them and whether the run counts the verb as done; and the result line shown after
// every verb. This unit only chooses and prints texts; it issues nothing.
//
// A row matches its primary_rc and, when it lists any, one of its secondary_rcs; a row that lists
// none matches every secondary_rc. Codes no row matches (a listed primary_rc with another
// secondary_rc among them) get the table's last row, kUnexpected, which counts as failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/verb_block.h"

namespace linkctrl {

enum class Result { kOk, kFailed };

inline constexpr char kUnexpected[] = "The preceding return code was unexpected.\n";

struct OutcomeRow {
  std::uint16_t primary_rc = 0;
  std::array<std::uint32_t, 3> secondary_rcs{};
  std::size_t secondary_count = 0;  // 0: any secondary_rc
  const char* text = "";            // shown after the result line; "" shows nothing
  Result result = Result::kFailed;
};

using OutcomeTable = std::span<const OutcomeRow>;

// The tables, one per verb; DISPLAY's kOk means "use the section pointer".
extern const OutcomeTable kStopAmOutcomes;
extern const OutcomeTable kCnosOutcomes;
extern const OutcomeTable kDeactivateSessionOutcomes;
extern const OutcomeTable kDeactivateLogicalLinkOutcomes;
extern const OutcomeTable kDisplayOutcomes;

// The row for the codes, or the unexpected row when none matches.
const OutcomeRow& find_outcome(OutcomeTable table, common::VerbCodes codes);

// Prints "<label> PPPP, SSSSSSSS\n" with the codes in hexadecimal as the block stores them, then
// the text of their outcome, and answers its result.
Result report_outcome(std::FILE* out, const char* label, OutcomeTable table,
                      common::VerbCodes codes);

}  // namespace linkctrl
