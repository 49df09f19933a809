// The three verb entries. Each takes a far pointer to a verb control block and returns when the
// verb is complete, with its results in the block; callers read primary_rc, not a function result.
//   APPC   - conversation verbs and node-operator verbs (CNOS, DISPLAY, STOP_AM, DEACTIVATE_*)
//   ACSSVC - common services: CONVERT, the message-log verb
//   ACSMGT - management: DISPLAY, the physical-link verbs
// A block too short for its opcode, an unknown opcode or a far pointer inside the block that does
// not resolve answers with a parameter check or 0xFFFF in primary_rc; a pointer to the block itself
// that does not resolve changes nothing. With no node running, APPC answers 0xF004 and ACSSVC and
// ACSMGT answer 0xF012; CONVERT needs no node and always works.
#pragma once

#include "zolvane/far_ptr.h"

void APPC(zolvane::FarPtr verb_control_block);
void ACSSVC(zolvane::FarPtr verb_control_block);
void ACSMGT(zolvane::FarPtr verb_control_block);
