// The CPI-C calls as the local protocol numbers them (the catalogue's order, tavrin/catalogue.h),
// and what each carries in a CallRequest and CallReply (both call forms travel alike; the client
// converts byte order).
//
//   call            request                                   reply
//   CMINIT          data_in = sym_dest_name (8)                conversation_id
//   CMALLC          -                                          -
//   CMACCP          data_in = the TP name, when the program    conversation_id
//                   was started by hand
//   CMSEND          value = send_length, data_in = buffer      request_to_send_received
//   CMRCV           value = requested_length, out_capacity     data_out, data_received,
//                                                              received_length, status_received,
//                                                              request_to_send_received
//   CMCFM, CMSERR   -                                          request_to_send_received
//   CMCFMD, CMDEAL, CMFLUS, CMPTR, CMRTS   -                   -
//   CMS?? (integer) value = the value                          -
//   CMSPLN, CMSMN, CMSTPN, CMSLD  value = the text's length, data_in = the text
//   CMECS, CMECT, CMESL  -                                     value
//   CMEMN, CMEPLN   out_capacity                               data_out, value = its length
//   XCMSSI          value = entry length, data_in = key (8) + entry
//   XCMESI          value = entry_number, out_capacity = the entry's size,
//                   data_in = sym_dest_name (8)                data_out = entry, value = length
//   XCMDSI          data_in = key (8) + sym_dest_name (8)      -
//
// Side-information entries travel with their integers most significant byte first.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrin/catalogue.h"

namespace tavrin::wire {

using CpicCall = catalogue::CpicCall;

// The name of a call ("CMRCV"), or "?" for a number outside the catalogue.
std::string_view cpic_call_name(std::uint16_t call);

}  // namespace tavrin::wire
