#include "verb_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/log_message.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"

namespace fake::detail {
namespace {

VerbInfo appc(std::uint16_t opcode, const char* name) {
  VerbInfo info;
  info.opcode = opcode;
  info.name = name;
  info.on_appc = true;
  return info;
}

VerbInfo receive_and_wait() {
  namespace rw = tavrin::receive_and_wait;
  VerbInfo info = appc(tavrin::op::kReceiveAndWait, "RECEIVE_AND_WAIT");
  info.received = DataArea{rw::kDataPointer, rw::kMaxLength, LengthKind::kHost16};
  info.received_count = rw::kDataLength;
  info.what_received = rw::kWhatReceived;
  return info;
}

VerbInfo send_data() {
  namespace sd = tavrin::send_data;
  VerbInfo info = appc(tavrin::op::kSendData, "SEND_DATA");
  info.sent = DataArea{sd::kDataPointer, sd::kDataLength, LengthKind::kHost16};
  return info;
}

VerbInfo display(std::uint16_t opcode, const char* name, bool on_acsmgt) {
  namespace d = tavrin::display;
  VerbInfo info = appc(opcode, name);
  info.on_acsmgt = on_acsmgt;
  info.received = DataArea{d::kBufferPointer, d::kBufferLength, LengthKind::kHost32};
  return info;
}

VerbInfo management(std::uint16_t opcode, const char* name) {
  VerbInfo info;
  info.opcode = opcode;
  info.name = name;
  info.on_acsmgt = true;
  return info;
}

VerbInfo convert() {
  namespace cv = tavrin::convert;
  VerbInfo info;
  info.opcode = tavrin::op::kConvert;
  info.name = "CONVERT";
  info.on_acssvc = true;
  info.sent = DataArea{cv::kSource, cv::kLength, LengthKind::kHost16};
  info.received = DataArea{cv::kTarget, cv::kLength, LengthKind::kHost16};
  return info;
}

VerbInfo log_message() {
  namespace lm = tavrin::log_message;
  VerbInfo info;
  info.opcode = tavrin::op::kLogMessage;
  info.name = "LOG_MESSAGE";
  info.on_acssvc = true;
  info.sent = DataArea{lm::kInsertPointer, lm::kInsertLength, LengthKind::kLe16};
  return info;
}

const std::array<VerbInfo, 24>& verbs() {
  namespace op = tavrin::op;
  static const std::array<VerbInfo, 24> kVerbs = {
      appc(op::kAllocate, "ALLOCATE"),
      appc(op::kConfirm, "CONFIRM"),
      appc(op::kConfirmed, "CONFIRMED"),
      appc(op::kDeallocate, "DEALLOCATE"),
      appc(op::kFlush, "FLUSH"),
      appc(op::kGetAttributes, "GET_ATTRIBUTES"),
      appc(op::kPrepareToReceive, "PREPARE_TO_RECEIVE"),
      receive_and_wait(),
      appc(op::kRequestToSend, "REQUEST_TO_SEND"),
      send_data(),
      appc(op::kSendError, "SEND_ERROR"),
      appc(op::kTpEnded, "TP_ENDED"),
      appc(op::kTpStarted, "TP_STARTED"),
      appc(op::kReceiveAllocate, "RECEIVE_ALLOCATE"),
      appc(op::kCnos, "CNOS"),
      display(op::kDisplay, "DISPLAY", true),
      appc(op::kStopAm, "STOP_AM"),
      appc(op::kDeactivateLogicalLink, "DEACTIVATE_LOGICAL_LINK"),
      appc(op::kDeactivateSession, "DEACTIVATE_SESSION"),
      display(op::kSecondDisplay, "SECOND_DISPLAY", false),
      management(op::kConnectPhysicalLink, "CONNECT_PHYSICAL_LINK"),
      management(op::kDisconnectPhysicalLink, "DISCONNECT_PHYSICAL_LINK"),
      convert(),
      log_message(),
  };
  return kVerbs;
}

}  // namespace

const VerbInfo* find_verb_info(std::uint16_t opcode) {
  for (const VerbInfo& info : verbs()) {
    if (info.opcode == opcode) return &info;
  }
  return nullptr;
}

std::string verb_name(std::uint16_t opcode) {
  if (const VerbInfo* info = find_verb_info(opcode)) return info->name;
  char text[32];
  std::snprintf(text, sizeof text, "opcode 0x%04X", opcode);
  return text;
}

bool takes_entry(const VerbInfo& info, Entry entry) {
  switch (entry) {
    case Entry::kAppc: return info.on_appc;
    case Entry::kAcssvc: return info.on_acssvc;
    case Entry::kAcsmgt: return info.on_acsmgt;
    case Entry::kCpicDirect:
    case Entry::kCpicByReference:
    case Entry::kRemoteQuery:
    case Entry::kX25: return false;
  }
  return false;
}

std::size_t area_end(const DataArea& area) {
  const std::size_t width = area.kind == LengthKind::kHost32 ? 4 : 2;
  return std::max(area.pointer + 4, area.length + width);
}

std::size_t area_length(const std::uint8_t* block, const DataArea& area) {
  switch (area.kind) {
    case LengthKind::kHost16: return tavrin::get_host16(block + area.length);
    case LengthKind::kLe16: return tavrin::get_le16(block + area.length);
    case LengthKind::kHost32: return tavrin::get_host32(block + area.length);
  }
  return 0;
}

}  // namespace fake::detail
