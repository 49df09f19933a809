// The CPI-C calls written once for both call forms. A form says how an integer parameter is read
// and written: the direct form passes CM_INT32 in host order, the by-reference form 4 bytes with
// the most significant byte first. Each call builds one CallRequest (see wire/cpic_calls.h), asks
// the node, and writes the out parameters only when the node answered.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cpic_exchange.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace tavrin::client {

struct DirectForm {
  using Int = CM_INT32;
  static CM_INT32 read(const Int* p) { return *p; }
  static void write(Int* p, CM_INT32 value) { *p = value; }
  // Side-information entries travel with their integers most significant byte first.
  static void entry_to_wire(std::uint8_t* entry) {
    for (std::size_t at : {side_info::kTpNameType, side_info::kSecurityType}) {
      put_be32(entry + at, get_host32(entry + at));
    }
  }
  static void entry_from_wire(std::uint8_t* entry) {
    for (std::size_t at : {side_info::kTpNameType, side_info::kSecurityType}) {
      put_host32(entry + at, get_be32(entry + at));
    }
  }
};

struct ByReferenceForm {
  using Int = unsigned char;
  static CM_INT32 read(const Int* p) { return static_cast<CM_INT32>(get_be32(p)); }
  static void write(Int* p, CM_INT32 value) { put_be32(p, static_cast<std::uint32_t>(value)); }
  static void entry_to_wire(std::uint8_t*) {}
  static void entry_from_wire(std::uint8_t*) {}
};

inline wire::CallRequest make_call(wire::CpicCall call, const unsigned char* conversation_id) {
  wire::CallRequest request;
  request.call = static_cast<std::uint16_t>(call);
  if (conversation_id != nullptr) {
    std::copy_n(conversation_id, request.conversation_id.size(), request.conversation_id.begin());
  }
  return request;
}

// Calls that take only conversation_ID (CMALLC, CMCFMD, CMDEAL, CMFLUS, CMPTR, CMRTS).
template <class Form>
CallReach plain_call(wire::CpicCall call, const unsigned char* conversation_id,
                     typename Form::Int* return_code) {
  auto request = make_call(call, conversation_id);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  Form::write(return_code, reply.return_code);
  return reach;
}

// Calls that hand back a conversation_ID (CMINIT, CMACCP).
template <class Form>
CallReach id_call(wire::CpicCall call, unsigned char* conversation_id, const unsigned char* name,
                  std::size_t name_width, typename Form::Int* return_code) {
  auto request = make_call(call, nullptr);
  if (name != nullptr) request.data_in.assign(name, name + name_width);
  if (call == wire::CpicCall::kCMACCP) {
    // A program started by hand says which TP it is through TAVRIN_TP_NAME.
    if (const char* tp_name = std::getenv("TAVRIN_TP_NAME"); tp_name != nullptr) {
      request.data_in.assign(tp_name, tp_name + std::strlen(tp_name));
    }
  }
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reply.return_code == CM_OK) {
    std::copy(reply.conversation_id.begin(), reply.conversation_id.end(), conversation_id);
  }
  Form::write(return_code, reply.return_code);
  return reach;
}

// Calls that answer request_to_send_received (CMCFM, CMSERR).
template <class Form>
CallReach rts_call(wire::CpicCall call, const unsigned char* conversation_id,
                   typename Form::Int* request_to_send_received, typename Form::Int* return_code) {
  auto request = make_call(call, conversation_id);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reach == CallReach::kReached && reply.return_code != CM_PRODUCT_SPECIFIC_ERROR) {
    Form::write(request_to_send_received, reply.values[0]);
  }
  Form::write(return_code, reply.return_code);
  return reach;
}

// Set calls with one integer.
template <class Form>
CallReach set_call(wire::CpicCall call, const unsigned char* conversation_id,
                   const typename Form::Int* value, typename Form::Int* return_code) {
  auto request = make_call(call, conversation_id);
  request.values[0] = Form::read(value);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  Form::write(return_code, reply.return_code);
  return reach;
}

// Set calls with a text and its length; a length outside 0..64 is the node's to refuse.
template <class Form>
CallReach set_text_call(wire::CpicCall call, const unsigned char* conversation_id,
                        const unsigned char* text, const typename Form::Int* length,
                        typename Form::Int* return_code) {
  auto request = make_call(call, conversation_id);
  const CM_INT32 n = Form::read(length);
  request.values[0] = n;
  if (n > 0 && n <= 512 && text != nullptr) request.data_in.assign(text, text + n);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  Form::write(return_code, reply.return_code);
  return reach;
}

// Extract calls with one integer.
template <class Form>
CallReach extract_call(wire::CpicCall call, const unsigned char* conversation_id,
                       typename Form::Int* value, typename Form::Int* return_code) {
  auto request = make_call(call, conversation_id);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reply.return_code == CM_OK) Form::write(value, reply.values[0]);
  Form::write(return_code, reply.return_code);
  return reach;
}

// Extract calls with a text (CMEMN 8 bytes, CMEPLN 17 bytes).
template <class Form>
CallReach extract_text_call(wire::CpicCall call, const unsigned char* conversation_id,
                            unsigned char* text, std::size_t width, typename Form::Int* length,
                            typename Form::Int* return_code) {
  auto request = make_call(call, conversation_id);
  request.out_capacity = static_cast<std::uint32_t>(width);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reply.return_code == CM_OK) {
    std::copy(reply.data_out.begin(), reply.data_out.end(), text);
    Form::write(length, static_cast<CM_INT32>(reply.data_out.size()));
  }
  Form::write(return_code, reply.return_code);
  return reach;
}

template <class Form>
CallReach send_call(const unsigned char* conversation_id, const unsigned char* buffer,
                    const typename Form::Int* send_length,
                    typename Form::Int* request_to_send_received,
                    typename Form::Int* return_code) {
  auto request = make_call(wire::CpicCall::kCMSEND, conversation_id);
  const CM_INT32 length = Form::read(send_length);
  if (length < 0 || static_cast<std::size_t>(length) > wire::kMaxCallData) {
    Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
    return CallReach::kReached;
  }
  request.values[0] = length;
  if (length > 0) request.data_in.assign(buffer, buffer + length);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reply.return_code != CM_PRODUCT_SPECIFIC_ERROR) {
    Form::write(request_to_send_received, reply.values[0]);
  }
  Form::write(return_code, reply.return_code);
  return reach;
}

template <class Form>
CallReach receive_call(const unsigned char* conversation_id, unsigned char* buffer,
                       const typename Form::Int* requested_length,
                       typename Form::Int* data_received, typename Form::Int* received_length,
                       typename Form::Int* status_received,
                       typename Form::Int* request_to_send_received,
                       typename Form::Int* return_code) {
  auto request = make_call(wire::CpicCall::kCMRCV, conversation_id);
  const CM_INT32 length = Form::read(requested_length);
  if (length < 0 || static_cast<std::size_t>(length) > wire::kMaxCallData) {
    Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
    return CallReach::kReached;
  }
  request.values[0] = length;
  request.out_capacity = static_cast<std::uint32_t>(length);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reply.return_code != CM_PRODUCT_SPECIFIC_ERROR) {
    if (!reply.data_out.empty()) std::memcpy(buffer, reply.data_out.data(), reply.data_out.size());
    Form::write(data_received, reply.values[0]);
    Form::write(received_length, reply.values[1]);
    Form::write(status_received, reply.values[2]);
    Form::write(request_to_send_received, reply.values[3]);
  }
  Form::write(return_code, reply.return_code);
  return reach;
}

template <class Form>
CallReach set_side_info_call(const unsigned char* key, const unsigned char* entry,
                             const typename Form::Int* entry_length,
                             typename Form::Int* return_code) {
  auto request = make_call(wire::CpicCall::kXCMSSI, nullptr);
  const CM_INT32 length = Form::read(entry_length);
  if (length != static_cast<CM_INT32>(side_info::kSize)) {
    Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
    return CallReach::kReached;
  }
  request.values[0] = length;
  request.data_in.assign(key, key + side_info::kKeyWidth);
  request.data_in.insert(request.data_in.end(), entry, entry + side_info::kSize);
  Form::entry_to_wire(request.data_in.data() + side_info::kKeyWidth);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  Form::write(return_code, reply.return_code);
  return reach;
}

template <class Form>
CallReach extract_side_info_call(const typename Form::Int* entry_number,
                                 const unsigned char* sym_dest_name, unsigned char* entry,
                                 typename Form::Int* entry_length,
                                 typename Form::Int* return_code) {
  auto request = make_call(wire::CpicCall::kXCMESI, nullptr);
  const CM_INT32 capacity = Form::read(entry_length);
  if (capacity < static_cast<CM_INT32>(side_info::kSize)) {
    Form::write(return_code, CM_PROGRAM_PARAMETER_CHECK);
    return CallReach::kReached;
  }
  request.values[0] = Form::read(entry_number);
  request.values[1] = static_cast<CM_INT32>(side_info::kSize);
  request.out_capacity = static_cast<std::uint32_t>(side_info::kSize);
  request.data_in.assign(sym_dest_name, sym_dest_name + side_info::kSymDestNameWidth);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  if (reply.return_code == CM_OK && reply.data_out.size() == side_info::kSize) {
    std::memcpy(entry, reply.data_out.data(), side_info::kSize);
    Form::entry_from_wire(entry);
    Form::write(entry_length, static_cast<CM_INT32>(side_info::kSize));
  }
  Form::write(return_code, reply.return_code);
  return reach;
}

template <class Form>
CallReach delete_side_info_call(const unsigned char* key, const unsigned char* sym_dest_name,
                                typename Form::Int* return_code) {
  auto request = make_call(wire::CpicCall::kXCMDSI, nullptr);
  request.data_in.assign(key, key + side_info::kKeyWidth);
  request.data_in.insert(request.data_in.end(), sym_dest_name,
                         sym_dest_name + side_info::kSymDestNameWidth);
  wire::CallReply reply;
  const CallReach reach = call_node(request, reply);
  Form::write(return_code, reply.return_code);
  return reach;
}

}  // namespace tavrin::client
