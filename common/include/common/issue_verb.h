// Passing verb control blocks to the entries (APPC, ACSSVC, ACSMGT), and issuing a verb the way
// the programs that report unexpected return codes do.
//
// One rule for every block and data area passed here: it has a far pointer for the call only.
// The pointer is registered just before the entry is called and released as soon as it returns,
// so no pointer to the block outlives the call; the caller must not hold a far pointer of its own
// to the same buffer and size while it is passed (the two would share one selector). Segments
// from DosAllocSeg (data buffers) are not affected: the blocks point at them, they stay the
// caller's.
//
// Nothing here ends the process. A code that means the service cannot be used comes back as an
// Ending (common/ending.h); the program's main-level logic decides to end the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ending.h"
#include "common/verb_block.h"
#include "zolvane/far_ptr.h"

namespace common {

// An entry: APPC, ACSSVC or ACSMGT (tavrin/entries.h).
using VerbEntry = void (*)(zolvane::FarPtr verb_control_block);

// Gives the block (size bytes, owned by the caller) a far pointer, passes it to the entry,
// releases the pointer and answers the block's codes. Prints nothing.
// A block that cannot be given a far pointer is not passed: its codes are set to a parameter
// check with kBadPointer, and answered, so that it never reads as success. A block shorter than
// the 10-byte header has no room for codes: it is not passed, left as it is, and answers a
// parameter check with kBadBlockLength.
VerbCodes call_entry(VerbEntry entry, std::uint8_t* block, std::size_t size);

// A far pointer to a data area of the caller's (a CONVERT field, the inserts of a message-log
// entry) for the length of one call: registered when made, released when it goes out of scope.
// It is null when the area cannot be given one (size 0 or above 65536, no selector left); the
// entry then answers the block with its own code for a pointer that does not resolve. The area
// must outlive the pointer.
class CallPointer {
 public:
  CallPointer(void* area, std::size_t size);
  ~CallPointer();
  CallPointer(const CallPointer&) = delete;
  CallPointer& operator=(const CallPointer&) = delete;

  zolvane::FarPtr get() const { return pointer_; }
  bool is_null() const { return pointer_.is_null(); }

 private:
  zolvane::FarPtr pointer_;
};

// Prints "Unexpected return code on <verb_name> verb (PPPP SSSSSSSS).\n" with the codes in
// hexadecimal, as the block stores them (most significant byte first).
void report_unexpected_code(const char* verb_name, VerbCodes codes);

// What issue_verb answers: the block's codes, and the Ending kExitServiceUnusable when they mean
// the service cannot be used.
struct IssuedVerb {
  VerbCodes codes;
  Ending ending;

  bool succeeded() const { return codes.primary_rc == 0; }
};

// call_entry(APPC, ...). A non-zero primary_rc is reported with report_unexpected_code, on
// standard output; the three codes that mean the service cannot be used then print their
// explanation and answer the Ending kExitServiceUnusable:
//   0xF012  "\tTavrin is not started\n"
//   0xF004  "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n"
//   0xF003  "\tAPPC has ABENDED.\n"
// Any other code answers no Ending; the caller reads the codes (and the block) and goes on.
[[nodiscard]] IssuedVerb issue_verb(std::uint8_t* vcb, std::size_t size, const char* verb_name);

}  // namespace common
