// The CPI-C calls as the local protocol numbers them (the catalogue's order, tavrin/catalogue.h),
// and what each carries in a CallRequest and CallReply, by the shape of its row (both call forms
// travel alike; the client converts byte order).
//
//   shape            request                                    reply
//   Init (CMINIT)    data_in = sym_dest_name (8)                 conversation_id
//   Accept (CMACCP)  data_in = the TP name, when the program     conversation_id
//                    was started by hand
//   Plain            -                                           -
//   Rts              -                                           request_to_send_received
//   Send (CMSEND)    value = send_length, data_in = buffer       request_to_send_received
//   Receive (CMRCV)  value = requested_length, out_capacity      data_out, data_received,
//                                                                received_length, status_received,
//                                                                request_to_send_received
//   SetInt           value = the value                           -
//   SetText          value = the text's length, data_in = the text
//   ExtractInt       -                                           value
//   ExtractText      out_capacity                                data_out, value = its length
//   SetSideInfo      value = entry length, data_in = key (8) + entry
//   ExtractSideInfo  value = entry_number, out_capacity = the entry's size,
//                    data_in = sym_dest_name (8)                 data_out = entry, value = length
//   DeleteSideInfo   data_in = key (8) + sym_dest_name (8)       -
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
