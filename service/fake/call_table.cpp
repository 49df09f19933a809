/*
 * Builds the list of calls that can be scripted, each with the out parameters an answer may set.
 * For CPI-C calls the names follow from the shape of the catalogue row, and the extract calls for
 * an integer or a text take theirs from the row itself. Calls outside the catalogue are appended
 * by hand. Lookup compares exact names, one entry after another.
 */
#include "call_table.h"

#include "tavrin/catalogue.h"

namespace fake::detail {
namespace {

namespace cat = tavrin::catalogue;

// The out parameters, other than return_code, of a CPI-C call of the catalogue.
std::vector<std::string_view> outs_of(const cat::Call& call) {
  switch (call.shape) {
    case cat::CallShape::kInit:
    case cat::CallShape::kAccept: return {"conversation_ID"};
    case cat::CallShape::kRts:
    case cat::CallShape::kSend: return {"request_to_send_received"};
    case cat::CallShape::kReceive:
      return {"buffer", "data_received", "received_length", "status_received",
              "request_to_send_received"};
    case cat::CallShape::kExtractInt: return {call.parameter};
    case cat::CallShape::kExtractText: return {call.parameter, call.length_parameter};
    case cat::CallShape::kExtractSideInfo: return {"side_info_entry"};
    case cat::CallShape::kPlain:
    case cat::CallShape::kSetInt:
    case cat::CallShape::kSetText:
    case cat::CallShape::kSetSideInfo:
    case cat::CallShape::kDeleteSideInfo: return {};
  }
  return {};
}

std::vector<CallShape> make_shapes() {
  std::vector<CallShape> shapes;
  for (const cat::Call& call : cat::kCalls) shapes.push_back({call.name, outs_of(call)});
  // The remote query entries and the X.25 event wait (remote_fake.cpp).
  shapes.push_back({"TvkQueryServices", {"answer", "entry_count"}});
  shapes.push_back({"TvkQueryServiceState", {"state", "detail"}});
  shapes.push_back({"TvkStartService", {}});
  shapes.push_back({"TvkStartKernel", {}});
  shapes.push_back({"TvkStopService", {}});
  shapes.push_back({"X25WaitEvent", {"event_area", "result"}});
  return shapes;
}

}  // namespace

const CallShape* find_call_shape(std::string_view name) {
  // Built once, on the first lookup, and not changed afterwards, so the pointers handed out stay
  // valid until the program's static objects are destroyed.
  static const std::vector<CallShape> kShapes = make_shapes();
  for (const CallShape& shape : kShapes) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

}  // namespace fake::detail
