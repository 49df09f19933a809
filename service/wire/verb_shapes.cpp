/*
 * Answers two questions about a verb from one constant table: what its block must hold, and which
 * entries take it. find_verb_shape looks a shape up by opcode, and shape_allows_entry then reads
 * the entry flags of that shape. The table is built on the first lookup and not changed
 * afterwards, so lookups from several threads need no lock.
 */
#include "verb_shapes.h"

#include <array>

#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/log_message.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"

namespace tavrin::wire {
namespace {

// Its kind is LengthField::kNone, and that marks a verb without data; the zero offsets alone would
// not, as 0 is also a possible offset.
constexpr DataField kNoData{};

// Builds a shape that only the kAppc entry takes. Verbs for other entries, or for more than one,
// are written out in the table with their three flags in the order appc, acssvc, acsmgt.
VerbShape appc(std::uint16_t opcode, std::size_t min_size, DataField in = kNoData,
               DataField out = kNoData) {
  return VerbShape{opcode, min_size, true, false, false, in, out};
}

// The array size must match the number of rows. A row too many does not compile, but a row too few
// leaves a default shape with opcode 0 at the end, which a lookup of opcode 0 would then find. A
// minimum size is often the offset of the last needed field plus its width, as with kDataPointer +
// 4 for a four-byte pointer, so a block may end there.
const std::array<VerbShape, 24>& shapes() {
  static const std::array<VerbShape, 24> kShapes = {
      appc(op::kTpStarted, tp_started::kSize),
      appc(op::kTpEnded, tp_ended::kSize - 1),  // the type byte may be left off
      appc(op::kAllocate, allocate::kFqPartnerLuName + allocate::kFqPartnerLuNameWidth),
      appc(op::kReceiveAllocate, receive_allocate::kFqPartnerLuName +
                                     receive_allocate::kFqPartnerLuNameWidth),
      appc(op::kSendData, send_data::kSendType + 1,
           DataField{send_data::kDataPointer, send_data::kDataLength, LengthField::kHost16}),
      appc(op::kReceiveAndWait, receive_and_wait::kDataPointer + 4, kNoData,
           DataField{receive_and_wait::kDataPointer, receive_and_wait::kMaxLength,
                     LengthField::kHost16}),
      appc(op::kConfirm, confirm::kSize),
      appc(op::kConfirmed, confirmed::kSize),
      appc(op::kDeallocate, deallocate::kDeallocType + 1),
      appc(op::kFlush, flush::kSize),
      appc(op::kPrepareToReceive, prepare_to_receive::kSize),
      appc(op::kRequestToSend, request_to_send::kSize),
      appc(op::kSendError, send_error::kErrorType + 1),
      appc(op::kGetAttributes, get_attributes::kSize),
      // Node-operator verbs: the node checks their fields.
      appc(op::kCnos, vcb::kHeaderSize),
      appc(op::kStopAm, vcb::kHeaderSize),
      appc(op::kDeactivateLogicalLink, vcb::kHeaderSize),
      appc(op::kDeactivateSession, vcb::kHeaderSize),
      appc(op::kSecondDisplay, vcb::kHeaderSize),
      VerbShape{op::kDisplay, vcb::kHeaderSize, true, false, true, kNoData, kNoData},
      VerbShape{op::kConnectPhysicalLink, connect_physical_link::kSize, false, false, true, kNoData,
                kNoData},
      VerbShape{op::kDisconnectPhysicalLink, disconnect_physical_link::kSize, false, false, true,
                kNoData, kNoData},
      VerbShape{op::kLogMessage, log_message::kSize, false, true, false,
                DataField{log_message::kInsertPointer, log_message::kInsertLength,
                          LengthField::kLe16},
                kNoData},
      VerbShape{op::kConvert, convert::kSize, false, true, false, kNoData, kNoData},
  };
  return kShapes;
}

}  // namespace

// Scans from the front and returns a copy of the first match, so an opcode entered twice would
// take its earlier row.
std::optional<VerbShape> find_verb_shape(std::uint16_t opcode) {
  for (const auto& shape : shapes()) {
    if (shape.opcode == opcode) return shape;
  }
  return std::nullopt;
}

bool shape_allows_entry(const VerbShape& shape, Entry entry) {
  switch (entry) {
    case Entry::kAppc: return shape.on_appc;
    case Entry::kAcssvc: return shape.on_acssvc;
    case Entry::kAcsmgt: return shape.on_acsmgt;
  }
  // Reached when entry holds a value outside the cases above, as a cast from a number can produce;
  // such an entry is refused.
  return false;
}

}  // namespace tavrin::wire
