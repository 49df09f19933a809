/*
 * Converts conversation items between the engine's form and the link protocol's, field by field.
 * Kinds and abend codes go through switches that pair enumerators by name, the payload is moved,
 * and two booleans share one flags byte. The outbound direction cannot fail, because a value
 * outside its switches gets a fixed substitute; the inbound direction returns false instead.
 */
#include "link_items.h"

namespace tavrin::node {
namespace {

using wire::LinkAbend;
using wire::LinkItemKind;

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// kind added to the engine but not mapped here.
LinkItemKind to_link(ItemKind kind) {
  switch (kind) {
    case ItemKind::kData: return LinkItemKind::kData;
    case ItemKind::kSend: return LinkItemKind::kSend;
    case ItemKind::kConfirm: return LinkItemKind::kConfirm;
    case ItemKind::kConfirmSend: return LinkItemKind::kConfirmSend;
    case ItemKind::kConfirmDealloc: return LinkItemKind::kConfirmDealloc;
    case ItemKind::kConfirmed: return LinkItemKind::kConfirmed;
    case ItemKind::kDeallocNormal: return LinkItemKind::kDeallocNormal;
    case ItemKind::kDeallocAbend: return LinkItemKind::kDeallocAbend;
    case ItemKind::kProgramError: return LinkItemKind::kProgramError;
    case ItemKind::kRequestToSend: return LinkItemKind::kRequestToSend;
    case ItemKind::kAttachRefused: return LinkItemKind::kAttachRefused;
    case ItemKind::kResourceFailure: return LinkItemKind::kResourceFailure;
    case ItemKind::kAttachAccepted: return LinkItemKind::kAttachAccepted;
  }
  // Reached only by a value that matches no case; the partner then gets a failure item rather than
  // a number without meaning.
  return LinkItemKind::kResourceFailure;
}

// out is written only when a case matches; on false it keeps its old value.
bool from_link(LinkItemKind kind, ItemKind& out) {
  switch (kind) {
    case LinkItemKind::kData: out = ItemKind::kData; return true;
    case LinkItemKind::kSend: out = ItemKind::kSend; return true;
    case LinkItemKind::kConfirm: out = ItemKind::kConfirm; return true;
    case LinkItemKind::kConfirmSend: out = ItemKind::kConfirmSend; return true;
    case LinkItemKind::kConfirmDealloc: out = ItemKind::kConfirmDealloc; return true;
    case LinkItemKind::kConfirmed: out = ItemKind::kConfirmed; return true;
    case LinkItemKind::kDeallocNormal: out = ItemKind::kDeallocNormal; return true;
    case LinkItemKind::kDeallocAbend: out = ItemKind::kDeallocAbend; return true;
    case LinkItemKind::kProgramError: out = ItemKind::kProgramError; return true;
    case LinkItemKind::kRequestToSend: out = ItemKind::kRequestToSend; return true;
    case LinkItemKind::kAttachRefused: out = ItemKind::kAttachRefused; return true;
    case LinkItemKind::kResourceFailure: out = ItemKind::kResourceFailure; return true;
    case LinkItemKind::kAttachAccepted: out = ItemKind::kAttachAccepted; return true;
  }
  return false;
}

LinkAbend to_link(AbendKind abend) {
  switch (abend) {
    case AbendKind::kProgram: return LinkAbend::kProgram;
    case AbendKind::kService: return LinkAbend::kService;
    case AbendKind::kTimer: return LinkAbend::kTimer;
  }
  return LinkAbend::kProgram;
}

bool from_link(LinkAbend abend, AbendKind& out) {
  switch (abend) {
    case LinkAbend::kProgram: out = AbendKind::kProgram; return true;
    case LinkAbend::kService: out = AbendKind::kService; return true;
    case LinkAbend::kTimer: out = AbendKind::kTimer; return true;
  }
  return false;
}

}  // namespace

wire::LinkItem to_link_item(Item&& item) {
  wire::LinkItem out;
  out.kind = to_link(item.kind);
  out.data = std::move(item.data);
  // With purging set and retry clear, flags equals kItemPurging; with both set it is the two bits
  // ORed. The cast is needed because the OR yields an int.
  out.flags = static_cast<std::uint8_t>((item.purging ? wire::kItemPurging : 0) |
                                        (item.retry ? wire::kItemRetry : 0));
  out.abend = to_link(item.abend);
  out.sense = item.sense;
  return out;
}

bool from_link_item(wire::LinkItem&& in, Item& out) {
  // The data is moved only after both codes have mapped, so a refused item keeps its payload.
  // out.kind may already have changed by then, so out means nothing after false.
  if (!from_link(in.kind, out.kind) || !from_link(in.abend, out.abend)) return false;
  out.data = std::move(in.data);
  out.purging = (in.flags & wire::kItemPurging) != 0;
  out.retry = (in.flags & wire::kItemRetry) != 0;
  out.sense = in.sense;
  return true;
}

}  // namespace tavrin::node
