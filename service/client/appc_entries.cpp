// The verb entries APPC, ACSSVC and ACSMGT: check the block, gather the data its far pointers
// name, pass it to the node, and write the node's answer back into the program's storage.
// CONVERT is done here, in the program's process, and needs no node.

#include <algorithm>
#include <cstring>

#include "node_connection.h"
#include "tavrin/byte_order.h"
#include "tavrin/catalogue.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "wire/local_protocol.h"

namespace tavrin::client {
namespace {

void answer(std::uint8_t* block, std::uint16_t primary, std::uint32_t secondary) {
  put_be16(block + vcb::kPrimaryRc, primary);
  put_be32(block + vcb::kSecondaryRc, secondary);
}

// Resolves a data area's far pointer for its length; a zero length needs no pointer.
bool resolve_data(const std::uint8_t* block, const catalogue::DataArea& area, std::uint8_t*& data,
                  std::size_t& length) {
  data = nullptr;
  length = catalogue::area_length(block, area);
  if (length == 0) return true;
  data = zolvane::resolve_far_ptr(zolvane::get_far_ptr(block + area.pointer), length);
  return data != nullptr;
}

std::uint16_t not_started_code(wire::Entry entry) {
  return entry == wire::Entry::kAppc ? rc::kNotLoaded : rc::kNotStarted;
}

void pass_verb(zolvane::FarPtr pointer, wire::Entry entry) {
  const std::size_t room = std::min(zolvane::far_ptr_room(pointer), catalogue::kMaxBlockSize);
  if (room < vcb::kHeaderSize) return;  // no block to answer into
  std::uint8_t* block = zolvane::resolve_far_ptr(pointer, room);
  if (block == nullptr) return;

  const std::uint16_t opcode = get_be16(block + vcb::kOpcode);
  const catalogue::Verb* verb = catalogue::find_verb(opcode);
  if (verb == nullptr || !catalogue::takes_entry(*verb, entry)) {
    answer(block, rc::kNotSupported, 0);
    return;
  }
  if (room < verb->min_size) {
    answer(block, rc::kParameterCheck, rc::kBadBlockLength);
    return;
  }
  if (opcode == op::kConvert) {
    perform_convert(block, room);
    return;
  }

  std::uint8_t* in_data;
  std::size_t in_length;
  std::uint8_t* out_data;
  std::size_t out_capacity;
  if (!resolve_data(block, verb->sent, in_data, in_length) ||
      !resolve_data(block, verb->received, out_data, out_capacity)) {
    answer(block, rc::kParameterCheck, rc::kBadPointer);
    return;
  }

  wire::VerbRequest request;
  request.entry = entry;
  request.block.assign(block, block + room);
  request.out_capacity = static_cast<std::uint32_t>(out_capacity);

  // The data goes from the program's own buffer.
  std::span<const std::uint8_t> payload;
  switch (exchange(wire::encode_head(request, in_length), in_data, in_length, payload)) {
    case ExchangeResult::kOk: break;
    case ExchangeResult::kNoNode: answer(block, not_started_code(entry), 0); return;
    case ExchangeResult::kNodeLost: answer(block, rc::kAppcAbended, 0); return;
  }
  wire::VerbReply reply;
  if (!wire::decode(payload, reply) ||
      reply.block.size() != room ||
      reply.data_out.size() > out_capacity) {
    answer(block, rc::kAppcAbended, 0);
    return;
  }
  std::memcpy(block, reply.block.data(), room);
  if (!reply.data_out.empty()) std::memcpy(out_data, reply.data_out.data(), reply.data_out.size());
}

}  // namespace
}  // namespace tavrin::client

void APPC(zolvane::FarPtr verb_control_block) {
  tavrin::client::pass_verb(verb_control_block, tavrin::wire::Entry::kAppc);
}

void ACSSVC(zolvane::FarPtr verb_control_block) {
  tavrin::client::pass_verb(verb_control_block, tavrin::wire::Entry::kAcssvc);
}

void ACSMGT(zolvane::FarPtr verb_control_block) {
  tavrin::client::pass_verb(verb_control_block, tavrin::wire::Entry::kAcsmgt);
}
