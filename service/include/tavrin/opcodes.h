// Verb opcodes of the three entries (APPC, ACSSVC, ACSMGT), one constant per verb of the
// catalogue (tavrin/catalogue.h), named by its row: kAllocate, kReceiveAndWait, kDisplay, ...
#pragma once

#include <cstdint>

#include "tavrin/catalogue.h"

namespace tavrin::op {

#define TAVRIN_OPCODE(Id, name, opcode, ...) inline constexpr std::uint16_t Id = opcode;
TAVRIN_VERBS(TAVRIN_OPCODE)
#undef TAVRIN_OPCODE

}  // namespace tavrin::op
