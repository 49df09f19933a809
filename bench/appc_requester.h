// The requester side of one APPC conversation, driven with verb blocks from this process through
// the APPC entry: TP_STARTED and ALLOCATE to a partner alias and TP name, then sends, receives and
// the end. Each call answers whether the verb ended with primary code 0. One per process (a
// program's entries talk to one node); its data buffer is a 64 KiB segment it keeps.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace tavrin::bench {

// Builds each verb in a zeroed block on the stack, passes it to the node through issue(), and
// reads the results back out of the same block. start() has to succeed first, because it keeps the
// TP id and conversation id that ids() copies into the blocks of send(), receive() and
// deallocate(). Sends and receives share one buffer, so received data lands over whatever was
// there to send.
class Requester {
 public:
  Requester() {
    std::uint16_t selector;
    DosAllocSeg(65535, &selector, 1);
    buffer_ptr_ = zolvane::make_far_ptr(selector, 0);
    buffer_ = zolvane::resolve_far_ptr(buffer_ptr_, 65535);
  }

  bool start(const std::string& partner, const std::string& tp) {
    std::uint8_t block[tp_started::kSize] = {};
    put_be16(block, op::kTpStarted);
    put_ebcdic(block + tp_started::kTpName, tp_started::kTpNameWidth, "BENCH");
    if (!issue(block, sizeof block)) return false;
    // Kept in the object because this block is gone once start() returns, while ALLOCATE and the
    // later verbs must name the same TP.
    std::memcpy(tp_id_, block + tp_started::kTpId, 8);

    std::uint8_t allocate_block[allocate::kSize] = {};
    put_be16(allocate_block, op::kAllocate);
    allocate_block[vcb::kOpext] = vcb::kOpextMapped;
    allocate_block[allocate::kConversationType] = allocate::kMapped;
    std::memcpy(allocate_block + allocate::kTpId, tp_id_, 8);
    // The alias stays in ASCII, unlike the mode and TP names below, and is padded with blanks:
    // "ENLU" becomes four letters and four blanks. Anything past 8 characters is cut.
    for (std::size_t i = 0; i < 8; ++i) {
      allocate_block[allocate::kPartnerLuAlias + i] =
          i < partner.size() ? static_cast<std::uint8_t>(partner[i]) : ' ';
    }
    put_ebcdic(allocate_block + allocate::kModeName, allocate::kModeNameWidth, "#INTER");
    put_ebcdic(allocate_block + allocate::kTpName, allocate::kTpNameWidth, tp);
    if (!issue(allocate_block, sizeof allocate_block)) return false;
    conv_id_ = get_host32(allocate_block + allocate::kConvId);
    return true;
  }

  bool send(std::size_t length, std::uint8_t send_type) {
    std::uint8_t block[send_data::kSize] = {};
    put_be16(block, op::kSendData);
    block[vcb::kOpext] = vcb::kOpextMapped;
    ids(block);
    // The field has 16 bits, so length must be at most 65535; 65536 would go out as 0.
    put_host16(block + send_data::kDataLength, static_cast<std::uint16_t>(length));
    zolvane::put_far_ptr(block + send_data::kDataPointer, buffer_ptr_);
    block[send_data::kSendType] = send_type;
    return issue(block, sizeof block);
  }

  bool receive() {
    std::uint8_t block[receive_and_wait::kSize] = {};
    put_be16(block, op::kReceiveAndWait);
    block[vcb::kOpext] = vcb::kOpextMapped;
    ids(block);
    block[receive_and_wait::kStatusWithData] = 1;
    // Matches the size asked for in the constructor, so received data cannot run past the segment.
    put_host16(block + receive_and_wait::kMaxLength, 65535);
    zolvane::put_far_ptr(block + receive_and_wait::kDataPointer, buffer_ptr_);
    return issue(block, sizeof block);
  }

  bool deallocate() {
    std::uint8_t block[deallocate::kSize] = {};
    put_be16(block, op::kDeallocate);
    block[vcb::kOpext] = vcb::kOpextMapped;
    ids(block);
    // Flush ends the conversation without waiting for the partner to confirm.
    block[deallocate::kDeallocType] = deallocate::kFlush;
    return issue(block, sizeof block);
  }

 private:
  // Pads with EBCDIC blanks and cuts longer text: at width 8, "BENCH" gives five letters and three
  // blanks.
  static void put_ebcdic(std::uint8_t* field, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
      field[i] = codepage::to_ebcdic(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    }
  }
  void ids(std::uint8_t* block) {
    // The TP id fills bytes 10 to 17, so the conversation id follows at 18; a block passed here
    // must have that layout.
    std::memcpy(block + 10, tp_id_, 8);
    put_host32(block + 18, conv_id_);
  }
  static bool issue(std::uint8_t* block, std::size_t size) {
    const zolvane::FarPtr pointer = zolvane::far_ptr_to(block, size);
    APPC(pointer);
    // The far pointer serves this one call; the return code is then read through the ordinary
    // pointer.
    zolvane::release_far_ptr(pointer);
    return get_be16(block + vcb::kPrimaryRc) == 0;
  }

  std::uint8_t tp_id_[8] = {};
  std::uint32_t conv_id_ = 0;
  zolvane::FarPtr buffer_ptr_;
  std::uint8_t* buffer_ = nullptr;
};

}  // namespace tavrin::bench
