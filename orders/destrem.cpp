/*
 * Removes a side-information entry from the local node with one XCMDSI call and reports the
 * outcome. Both steps judge by the same return_code, so nothing may change it between the call and
 * end_step().
 */
#include "destrem.h"

#include <string>

#include "tavrin/byte_order.h"
#include "tavrin/cpic/by_reference.h"

namespace orders::destrem {
namespace {

std::uint32_t rc(const Program& program) { return tavrin::get_be32(program.return_code.data()); }

}  // namespace

void delete_side_info(Program& program) {
  fill_text(program.sym_dest_name.data(), kSymDestName, kSymDestNameWidth);
  cpic::by_reference::XCMDSI(program.key.data(), program.sym_dest_name.data(),
                             program.return_code.data());
  if (rc(program) == CM_OK) {
    show_line(program.out, "SIDE INFO DELETED");
  } else {
    program.termination.set("FAILURE TO DELETE SIDE-INFO");
  }
}

// return_code starts as CM_OK, so calling this without delete_side_info() first would report
// completion.
int end_step(Program& program) {
  if (rc(program) == CM_OK) {
    show_line(program.out, "PROGRAM: DELETE SIDE EXECUTION COMPLETE");
    return kExitComplete;
  }
  show_line(program.out, failure_line("DESTREM PROGRAM - ", program.termination, rc(program)));
  // Other failure codes get the failure line alone; the exit code is the same either way.
  if (rc(program) == CM_PROGRAM_PARAMETER_CHECK) {
    // 46 dashes match the longer of the two hint lines.
    const std::string dashes(46, '-');
    show_line(program.out, dashes);
    show_line(program.out, "THIS ERROR CAN RESULT FROM RUNNING DESTREM");
    show_line(program.out, "WHEN SIDE INFORMATION HAS ALREADY BEEN DELETED");
    show_line(program.out, dashes);
  }
  return kExitFailed;
}

int run(Program& program) {
  delete_side_info(program);
  return end_step(program);
}

}  // namespace orders::destrem
