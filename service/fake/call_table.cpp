#include "call_table.h"

namespace fake::detail {
namespace {

// Every call answered with CallAnswer; other entries of the fake add their calls here.
const std::vector<CallShape>& shapes() {
  static const std::vector<CallShape> kShapes = {
      {"CMINIT", {"conversation_ID"}},
      {"CMALLC", {}},
      {"CMACCP", {"conversation_ID"}},
      {"CMSEND", {"request_to_send_received"}},
      {"CMRCV",
       {"buffer", "data_received", "received_length", "status_received",
        "request_to_send_received"}},
      {"CMCFM", {"request_to_send_received"}},
      {"CMCFMD", {}},
      {"CMDEAL", {}},
      {"CMFLUS", {}},
      {"CMPTR", {}},
      {"CMRTS", {}},
      {"CMSERR", {"request_to_send_received"}},
      {"CMSCT", {}},
      {"CMSSL", {}},
      {"CMSRC", {}},
      {"CMSRT", {}},
      {"CMSST", {}},
      {"CMSED", {}},
      {"CMSDT", {}},
      {"CMSPTR", {}},
      {"CMSPLN", {}},
      {"CMSMN", {}},
      {"CMSTPN", {}},
      {"CMSLD", {}},
      {"CMECS", {"conversation_state"}},
      {"CMECT", {"conversation_type"}},
      {"CMESL", {"sync_level"}},
      {"CMEMN", {"mode_name", "mode_name_length"}},
      {"CMEPLN", {"partner_LU_name", "partner_LU_name_length"}},
      {"XCMSSI", {}},
      {"XCMESI", {"side_info_entry"}},
      {"XCMDSI", {}},
      // The remote query entries and the X.25 event wait (remote_fake.cpp).
      {"TvkQueryServices", {"answer", "entry_count"}},
      {"TvkQueryServiceState", {"state", "detail"}},
      {"TvkStartService", {}},
      {"TvkStartKernel", {}},
      {"TvkStopService", {}},
      {"X25WaitEvent", {"event_area", "result"}},
  };
  return kShapes;
}

}  // namespace

const CallShape* find_call_shape(std::string_view name) {
  for (const CallShape& shape : shapes()) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

}  // namespace fake::detail
