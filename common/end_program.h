// Ending the process from a shared helper: standard output is flushed first, so that everything
// printed before the end is shown, then the process exits with the code (its low 8 bits reach the
// system).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace common::detail {

[[noreturn]] inline void end_program(int exit_code) {
  std::fflush(stdout);
  std::exit(exit_code);
}

}  // namespace common::detail
