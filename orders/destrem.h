// destrem: deletes the side-information entry "ACCTCHK " from the local node. Its end step
// decides on return_code: CM_PROGRAM_PARAMETER_CHECK adds the hint that the entry may already
// have been deleted.
//
// The steps run in the order declared here; run() chains them and returns the exit code.
#pragma once

#include <array>
#include <cstdio>

#include "program_lines.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace orders::destrem {

inline constexpr char kSymDestName[] = "ACCTCHK ";

struct Program {
  std::FILE* out = stdout;
  // Blanks: the entry is not protected by a key.
  std::array<unsigned char, tavrin::side_info::kKeyWidth> key = blanks<tavrin::side_info::kKeyWidth>();
  std::array<unsigned char, kSymDestNameWidth> sym_dest_name = blanks<kSymDestNameWidth>();
  std::array<unsigned char, 4> return_code = int_field(CM_OK);
  TerminationMessage termination;
};

// XCMDSI of "ACCTCHK "; shows "SIDE INFO DELETED" or sets the termination message.
void delete_side_info(Program& program);
// The completion line when return_code is CM_OK, else the failure line (and the hint after a
// parameter check); returns the exit code.
int end_step(Program& program);

int run(Program& program);

}  // namespace orders::destrem
