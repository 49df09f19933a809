// The verb entries APPC, ACSSVC and ACSMGT of the fake: record the block and the data its far
// pointers name, then answer from the script, by default, or (CONVERT) by converting.

#include <algorithm>
#include <cstring>

#include "fake_state.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "verb_table.h"
#include "zolvane/far_ptr.h"

namespace fake::detail {
namespace {

// Writes without checking the length; answer_verb has already turned away blocks shorter than the
// verb header.
void put_codes(std::uint8_t* block, std::uint16_t primary, std::uint32_t secondary) {
  tavrin::put_be16(block + tavrin::vcb::kPrimaryRc, primary);
  tavrin::put_be32(block + tavrin::vcb::kSecondaryRc, secondary);
}

// The data the program gives with the verb, as it is at call time.
void record_sent_data(const std::uint8_t* block, std::size_t room, const DataArea& area,
                      Call& call) {
  // The length and pointer fields would lie outside so short a block, so nothing is recorded and
  // no problem is raised. place_data does report this case.
  if (room < area_end(area)) return;
  const std::size_t length = area_length(block, area);
  // With a length of zero the pointer is not looked at, so a program may leave it unset.
  if (length == 0) return;
  const std::uint8_t* data =
      zolvane::resolve_far_ptr(zolvane::get_far_ptr(block + area.pointer), length);
  if (data == nullptr) {
    // The problem is noted but the verb is still answered; the call simply has no data.
    call_problem(call, "the far pointer at offset " + std::to_string(area.pointer) +
                           " does not resolve for " + std::to_string(length) + " bytes");
    return;
  }
  call.data.assign(data, data + length);
}

// Places the answer's data in the area the block names, at most as long as the block allows;
// returns the bytes placed.
std::size_t place_data(std::uint8_t* block, std::size_t room, const DataArea& area,
                       const Bytes& data, Call& call) {
  if (room < area_end(area)) {
    call_problem(call, "the block is too short for its data area");
    return 0;
  }
  const std::size_t limit = area_length(block, area);
  std::size_t count = data.size();
  // Too much data is cut, not refused: 12 bytes against a limit of 10 places 10 and notes a
  // problem.
  if (count > limit) {
    call_problem(call, std::to_string(data.size()) + " bytes of data scripted but the block "
                           "allows " + std::to_string(limit) + "; " + std::to_string(limit) +
                           " placed");
    count = limit;
  }
  if (count == 0) return 0;
  // Resolved for the bytes actually placed, not for the limit, so a buffer smaller than the block
  // claims passes as long as the answer fits in it.
  std::uint8_t* target =
      zolvane::resolve_far_ptr(zolvane::get_far_ptr(block + area.pointer), count);
  if (target == nullptr) {
    call_problem(call, "the data pointer at offset " + std::to_string(area.pointer) +
                           " does not resolve for " + std::to_string(count) + " bytes");
    return 0;
  }
  std::memcpy(target, data.data(), count);
  return count;
}

// Testing the offset first keeps the unsigned subtraction from wrapping, and no sum is formed that
// could overflow. For room 19, offset 18 and width 2, one byte remains, so the field does not fit.
bool fits(std::size_t room, std::size_t offset, std::size_t width) {
  return offset <= room && width <= room - offset;
}

// Fills in the block from general to specific: codes, data and its length, what_received, pointers
// into the data, then raw fields, which come last and so can override the rest. Info is null for a
// scripted verb the table does not know; then the codes and raw fields are all that apply.
void apply_answer(std::uint8_t* block, std::size_t room, const VerbInfo* info,
                  const VerbAnswer& answer, Call& call) {
  put_codes(block, answer.primary, answer.secondary);

  // Stays 0 when no data is scripted or none could be placed, so the length field is still written
  // and shows no stale value.
  std::size_t placed = 0;
  if (answer.data_bytes && info != nullptr && info->received.present) {
    placed = place_data(block, room, info->received, *answer.data_bytes, call);
  }
  if (info != nullptr && info->received.placed != tavrin::catalogue::kNoField &&
      fits(room, info->received.placed, 2)) {
    tavrin::put_host16(block + info->received.placed, static_cast<std::uint16_t>(placed));
  }

  const auto what_received = info != nullptr ? what_received_field(*info) : std::nullopt;
  if (answer.what_received_value && what_received && fits(room, *what_received, 2)) {
    tavrin::put_be16(block + *what_received, *answer.what_received_value);
  }

  for (const auto& [offset, data_offset] : answer.data_pointers) {
    if (info == nullptr || !info->received.present || room < area_end(info->received)) continue;
    // The base is the program's own data pointer from the block. A section pointer keeps its
    // selector and moves the offset.
    const zolvane::FarPtr base = zolvane::get_far_ptr(block + info->received.pointer);
    // The new offset must fit in 16 bits: a base offset of 0xFFF8 leaves 7, so a data offset of 8
    // is refused.
    if (!fits(room, offset, zolvane::kFarPtrWidth) || data_offset > 0xFFFFu - base.offset) {
      call_problem(call, "a pointer into the data at offset " + std::to_string(offset) +
                             " does not fit");
      continue;
    }
    const zolvane::FarPtr pointer{static_cast<std::uint16_t>(base.offset + data_offset),
                                  base.selector};
    zolvane::put_far_ptr(block + offset, pointer);
  }

  for (const auto& [offset, bytes] : answer.fields) {
    if (!fits(room, offset, bytes.size())) {
      call_problem(call, "a field of " + std::to_string(bytes.size()) + " bytes at offset " +
                             std::to_string(offset) + " lies outside the " +
                             std::to_string(room) + "-byte block");
      continue;
    }
    std::memcpy(block + offset, bytes.data(), bytes.size());
  }
}

// The common path of the three entries: check the block, record it and the data sent, answer, then
// record the block again. The return codes in the block and the fake's problem list are how a
// failure shows, as nothing is returned.
void answer_verb(Entry entry, zolvane::FarPtr pointer) {
  // Counted before any return, so calls with a bad pointer count towards stopping a looping
  // program too.
  count_call();
  Call call;
  call.entry = entry;

  // The far pointer may cover more storage than one verb block, so the room is capped; it bounds
  // both the two copies in the record and the writes of the answer.
  const std::size_t room =
      std::min(zolvane::far_ptr_room(pointer), tavrin::catalogue::kMaxBlockSize);
  std::uint8_t* block = zolvane::resolve_far_ptr(pointer, room);
  if (block == nullptr || room < tavrin::vcb::kHeaderSize) {
    call.name = "no block";
    call_problem(call, "the block's far pointer does not resolve to a verb block");
    record(std::move(call));
    return;
  }

  call.opcode = tavrin::get_be16(block + tavrin::vcb::kOpcode);
  call.name = verb_name(call.opcode);
  // Copied before anything is written, so the record shows the block as the program passed it.
  call.block.assign(block, block + room);
  const VerbInfo* info = find_verb_info(call.opcode);

  // An unknown opcode passes this check so that a script can still answer it. A refused verb
  // returns before the script is consulted and uses up no answer.
  if (info != nullptr && !takes_entry(*info, entry)) {
    call_problem(call, std::string("the verb is not taken by ") + entry_name(entry) +
                           "; answered 0xFFFF");
    put_codes(block, tavrin::rc::kNotSupported, 0);
    call.answered.assign(block, block + room);
    record(std::move(call));
    return;
  }
  // Must come before answering: CONVERT may write its result over its source, and the original
  // bytes would be lost.
  if (info != nullptr && info->sent.present) record_sent_data(block, room, info->sent, call);

  // The script comes first, even for CONVERT and for unknown opcodes. Without an answer, CONVERT
  // is performed, an unknown verb is refused and a known one gets the default.
  const VerbAnswer* answer = take_verb_answer(entry, call.opcode);
  if (answer != nullptr) {
    call.scripted = true;
    apply_answer(block, room, info, *answer, call);
  } else if (call.opcode == tavrin::op::kConvert) {
    tavrin::perform_convert(block, room);
  } else if (info == nullptr) {
    call_problem(call, "the fake knows no such verb; answered 0xFFFF");
    put_codes(block, tavrin::rc::kNotSupported, 0);
  } else {
    // The default takes the same path as a scripted answer, so a verb that receives data also has
    // its length field set to 0.
    apply_answer(block, room, info, VerbAnswer{}, call);
  }
  call.answered.assign(block, block + room);
  record(std::move(call));
}

}  // namespace
}  // namespace fake::detail

// The three entries differ just in the Entry value they pass, which decides the verbs accepted and
// the scripted answers that match.
void APPC(zolvane::FarPtr verb_control_block) {
  fake::detail::answer_verb(fake::Entry::kAppc, verb_control_block);
}

void ACSSVC(zolvane::FarPtr verb_control_block) {
  fake::detail::answer_verb(fake::Entry::kAcssvc, verb_control_block);
}

void ACSMGT(zolvane::FarPtr verb_control_block) {
  fake::detail::answer_verb(fake::Entry::kAcsmgt, verb_control_block);
}
