// What one half of a conversation hands the other: data and indications, in the order the
// sending program produced them. A half delivers a batch at a time (what one flush sends), and
// the receiving half treats a batch as having arrived at once, so data and the status after it
// come to a receiving program together. Links carry the same items between nodes.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin::node {

enum class ItemKind : std::uint8_t {
  kData,             // mapped: one whole record; basic: bytes of the LL-record stream
  kSend,             // the sender now receives; this side may send
  kConfirm,          // the sender asks for a confirmation
  kConfirmSend,      // confirm, then this side may send
  kConfirmDealloc,   // confirm, then the conversation ends
  kConfirmed,        // the answer to one of the three above
  kDeallocNormal,    // the sender ended the conversation
  kDeallocAbend,     // the sender ended it abnormally
  kProgramError,     // the sender issued a send error
  kRequestToSend,    // the sender asks for the permission to send (overtakes everything)
  kAttachRefused,    // the partner's node did not start the conversation (sense code)
  kResourceFailure,  // the session or link under the conversation failed
  kAttachAccepted,   // the partner's node took the conversation (it was not refused)
};

enum class AbendKind : std::uint8_t { kProgram, kService, kTimer };

struct Item {
  ItemKind kind = ItemKind::kData;
  std::vector<std::uint8_t> data;      // kData
  bool purging = false;                // kProgramError: the sender was receiving (data purged)
  AbendKind abend = AbendKind::kProgram;  // kDeallocAbend
  std::uint32_t sense = 0;             // kAttachRefused: the SNA sense code
  bool retry = false;                  // kResourceFailure: a retry may work

  static Item data_item(std::vector<std::uint8_t> bytes) {
    Item item;
    item.data = std::move(bytes);
    return item;
  }
  static Item of(ItemKind kind) {
    Item item;
    item.kind = kind;
    return item;
  }
};

inline bool is_status(ItemKind kind) {
  return kind == ItemKind::kSend || kind == ItemKind::kConfirm || kind == ItemKind::kConfirmSend ||
         kind == ItemKind::kConfirmDealloc;
}

}  // namespace tavrin::node
