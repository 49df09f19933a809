// destadd: defines the side-information entry "ACCTCHK " (partner NET1.ENLU, mode #INTER, TP
// ACCTCHK) in the local node, reads it back and shows it. It never undoes a definition: a failed
// read-back leaves the entry in place.
//
// The steps run in the order declared here; run() chains them. They call the by-reference
// side-information calls and write to program.out; run() returns the exit code.
#pragma once

#include <array>
#include <cstdio>

#include "program_lines.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace orders::destadd {

inline constexpr char kSymDestName[] = "ACCTCHK ";
inline constexpr char kPartnerLuName[] = "NET1.ENLU";
inline constexpr char kPartnerTpName[] = "ACCTCHK";
inline constexpr char kModeName[] = "#INTER";

struct Program {
  std::FILE* out = stdout;
  // Blanks: the entry is not protected by a key.
  std::array<unsigned char, tavrin::side_info::kKeyWidth> key = blanks<tavrin::side_info::kKeyWidth>();
  std::array<unsigned char, tavrin::side_info::kSize> side_info_entry =
      blanks<tavrin::side_info::kSize>();
  std::array<unsigned char, 4> side_info_entry_length = int_field(tavrin::side_info::kSize);
  std::array<unsigned char, 4> entry_number = int_field(0);  // 0: look the entry up by name
  std::array<unsigned char, 4> return_code = int_field(CM_OK);
  TerminationMessage termination;
};

// Fills the entry and defines it with XCMSSI; shows "SIDE-INFO CREATED", or sets the termination
// message and returns false.
bool define_side_info(Program& program);
// XCMESI of "ACCTCHK " into the entry, then the entry's partner TP name, partner LU name and mode
// name at their full widths; sets the termination message and returns false when it failed.
bool read_back_side_info(Program& program);
// The completion line, or the failure line; returns the exit code.
int end_step(Program& program);

int run(Program& program);

}  // namespace orders::destadd
