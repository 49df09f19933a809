// Issuing a verb through the APPC entry and reporting a return code the program did not expect.
// Output goes to standard output. The three codes that mean the service cannot be used end the
// process: 0xF012 (Tavrin not started), 0xF004 (Tavrin not started or APPC not loaded) and 0xF003
// (APPC abended), each with its explanation and exit code 1, after standard output is flushed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/verb_block.h"

namespace common {

// Prints "Unexpected return code on <verb_name> verb (PPPP SSSSSSSS).\n" with the codes in
// hexadecimal, as the block stores them (most significant byte first).
void report_unexpected_code(const char* verb_name, VerbCodes codes);

// Passes the block (size bytes, owned by the caller) to the APPC entry and returns its primary_rc.
// A non-zero primary_rc is reported with report_unexpected_code; the fatal codes above then end
// the process; any other code returns to the caller, who reads the block. A block the entry could
// not be given (no far pointer left for it) is answered here as a parameter check with
// kBadPointer, so that it never reads as success; a block shorter than the 10-byte header is not
// passed on and is reported as a parameter check with kBadBlockLength.
std::uint16_t issue_verb(std::uint8_t* vcb, std::size_t size, const char* verb_name);

}  // namespace common
