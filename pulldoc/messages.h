// PULLDOC's numbered messages and its two error reports. The texts come from the APX.MSG
// catalogue bound into the program (pulldoc/APX.txt), so no message file is needed; a number the
// catalogue lacks is replaced by two fallback lines on standard error and the run goes on.
//
// These functions only print. Ending the program is the caller's: report_verb_error says with its
// result whether the code it reported must end the run.
#pragma once

#include <cstdint>

#include "common/ending.h"

namespace pulldoc {

// The code the program must end with now, or nothing when it goes on.
using common::Ending;

// Fetches message `number` of APX.MSG and prints "\n" and its text to standard output. When the
// message cannot be fetched, prints to standard error
// "\nAPPC Sample Program Error: Unable to process message file" and
// "\nDosGetMessage return code = RRRR, message number = NNNN" instead.
void show_message(std::uint16_t number);

// Message 12 on standard output, then the Zolvane return code in decimal on standard error.
void report_os_error(std::uint16_t return_code);

// Messages 10, 11 and 18 with primary_rc, secondary_rc and the opcode in hexadecimal, and message
// 19 with the sense data when it is not 0, all on standard output. The three codes that mean the
// service cannot be used (0xF012, 0xF004, 0xF003) then print their explanation and answer 1
// (common::kExitServiceUnusable); any other code answers nothing and the caller decides.
Ending report_verb_error(std::uint16_t opcode, std::uint16_t primary_rc,
                         std::uint32_t secondary_rc, std::uint32_t sense_data);

}  // namespace pulldoc
