/*
 * Registers a side-information entry with the local node, then fetches it again and prints what
 * the node returned. One buffer, side_info_entry, serves both calls: it is filled field by field
 * for XCMSSI and overwritten by XCMESI, so the printed names come from the node, not from the
 * constants. Either step can set the termination text, and end_step() turns that into the final
 * line and exit code.
 */
#include "destadd.h"

#include <string>

#include "tavrin/byte_order.h"
#include "tavrin/cpic/by_reference.h"

namespace orders::destadd {
namespace {

namespace cpic = cpic::by_reference;
namespace si = tavrin::side_info;

std::uint32_t rc(const Program& program) { return tavrin::get_be32(program.return_code.data()); }

// Entry fields have fixed widths and no terminator, so the width bounds the copy and any padding
// blanks are printed too.
void show_labelled(const Program& program, std::string_view label, std::size_t offset,
                   std::size_t width) {
  std::string line(label);
  line.append(reinterpret_cast<const char*>(program.side_info_entry.data() + offset), width);
  show_line(program.out, line);
}

}  // namespace

bool define_side_info(Program& program) {
  unsigned char* entry = program.side_info_entry.data();
  fill_text(entry + si::kSymDestName, kSymDestName, si::kSymDestNameWidth);
  fill_text(entry + si::kPartnerLuName, kPartnerLuName, si::kPartnerLuNameWidth);
  // The numeric fields sit inside the entry as four big-endian bytes, unlike the names around
  // them, which are text.
  tavrin::put_be32(entry + si::kTpNameType, XC_APPLICATION_TP);
  fill_text(entry + si::kTpName, kPartnerTpName, si::kTpNameWidth);
  fill_text(entry + si::kModeName, kModeName, si::kModeNameWidth);
  tavrin::put_be32(entry + si::kSecurityType, XC_SECURITY_NONE);
  program.side_info_entry_length = int_field(si::kSize);
  cpic::XCMSSI(program.key.data(), entry, program.side_info_entry_length.data(),
               program.return_code.data());
  if (rc(program) != CM_OK) {
    program.termination.set("FAILURE TO CREATE SIDE-INFO");
    return false;
  }
  show_line(program.out, "SIDE-INFO CREATED");
  return true;
}

bool read_back_side_info(Program& program) {
  show_line(program.out, "EXTRACTING NEWLY DEFINED SIDE INFORMATION");
  unsigned char* entry = program.side_info_entry.data();
  // The entry's own first field names the entry to look up; the service reads it before it
  // writes the entry over it.
  fill_text(entry + si::kSymDestName, kSymDestName, si::kSymDestNameWidth);
  // Set again so that this step does not depend on what the earlier call left in the field.
  program.side_info_entry_length = int_field(si::kSize);
  program.entry_number = int_field(0);
  cpic::XCMESI(program.entry_number.data(), entry + si::kSymDestName, entry,
               program.side_info_entry_length.data(), program.return_code.data());
  if (rc(program) != CM_OK) {
    program.termination.set("FAILURE DURING SIDE-INFO DISPLAY");
    return false;
  }
  // 25 dashes match the length of the heading between them.
  const std::string dashes(25, '-');
  show_line(program.out, dashes);
  show_line(program.out, "SIDE INFORMATION OBTAINED");
  show_line(program.out, dashes);
  // The three labels are each 18 characters long, so the values line up. This reads the entry only
  // after CM_OK, when the node has filled it.
  show_labelled(program, "PARTNER TP NAME = ", si::kTpName, si::kTpNameWidth);
  show_labelled(program, "PARTNER LU NAME = ", si::kPartnerLuName, si::kPartnerLuNameWidth);
  show_labelled(program, "MODE NAME       = ", si::kModeName, si::kModeNameWidth);
  return true;
}

int end_step(Program& program) {
  if (program.termination.is_blank()) {
    show_line(program.out, "PROGRAM: DESTADD EXECUTION COMPLETE");
    return kExitComplete;
  }
  show_line(program.out, failure_line("DESTADD PROGRAM - ", program.termination, rc(program)));
  return kExitFailed;
}

int run(Program& program) {
  // The read-back's result can be ignored here because a failure has already set the termination
  // text that end_step() tests.
  if (define_side_info(program)) read_back_side_info(program);
  return end_step(program);
}

}  // namespace orders::destadd
