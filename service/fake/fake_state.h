// The fake's one store: the script, the record of calls and the problems found. Every entry file
// of the fake (verbs, both CPI-C forms, and any entry added later) answers through these
// functions and nothing else; they hold no pointers into the program's storage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrin_fake.h"

namespace fake::detail {

// Counts one more verb or call; past the limit it reports on standard error and aborts.
void count_call();

// The next unused answer, taken, if it is for this verb or call; otherwise nullptr and the script
// waits. The pointer stays valid until reset().
const VerbAnswer* take_verb_answer(Entry entry, std::uint16_t opcode);
const CallAnswer* take_call_answer(std::string_view call_name);

// Adds a problem about the call being answered now (the one record() will store next).
void call_problem(const Call& call, const std::string& text);

void record(Call call);

}  // namespace fake::detail
