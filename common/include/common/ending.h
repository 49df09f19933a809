// How a program's steps tell its main-level logic that the run is over, and the one rule that
// turns the code a run ends with into the process's exit status.
//
// A step of a program, and every helper of common/, answers an Ending: nothing when the run goes
// on, or the code it ends with. The step has already shown everything about the failure and does
// nothing more; its caller returns the Ending up to the program's main-level logic, which alone
// ends the process, by returning exit_status(code) from main. Nothing here prints or ends
// anything.
#pragma once

#include <optional>

namespace common {

// The code a run ends with: a verb's primary_rc, a Zolvane return code, a CPI-C return code or
// an exit code of the program's own (1 for the codes that mean the service cannot be used).
using Ending = std::optional<long>;
inline constexpr Ending kGoOn = std::nullopt;

// The code a run ends with after a code that means the service cannot be used (0xF012, 0xF004,
// 0xF003).
inline constexpr long kExitServiceUnusable = 1;

// The exit status for the code a run ends with: its low 8 bits, except that a non-zero code whose
// low 8 bits are 0 (256, 0xF000, -256) gives 255, so that a failure never reaches the shell as
// success. 0 gives 0.
int exit_status(long code);

}  // namespace common
