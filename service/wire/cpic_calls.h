// The CPI-C calls as the local protocol numbers them, and what each carries in a CallRequest and
// CallReply (both call forms travel alike; the client converts byte order).
//
//   call            request                                   reply
//   CMINIT          data_in = sym_dest_name (8)                conversation_id
//   CMALLC          -                                          -
//   CMACCP          -                                          conversation_id
//   CMSEND          data_in = buffer                           values[0] request_to_send_received
//   CMRCV           values[0] requested_length, out_capacity   data_out, values[0] data_received,
//                                                              [1] received_length,
//                                                              [2] status_received, [3] rts
//   CMCFM, CMSERR   -                                          values[0] rts
//   CMCFMD, CMDEAL, CMFLUS, CMPTR, CMRTS   -                   -
//   CMS?? (integer) values[0] the value                        -
//   CMSPLN, CMSMN, CMSTPN, CMSLD  data_in = the text           -
//   CMECS, CMECT, CMESL  -                                     values[0]
//   CMEMN, CMEPLN   out_capacity                               data_out, values[0] its length
//   XCMSSI          data_in = key (8) + entry, values[0] entry length
//   XCMESI          values[0] entry_number, values[1] entry capacity, data_in = sym_dest_name (8)
//                                                              data_out = entry, values[0] length
//   XCMDSI          data_in = key (8) + sym_dest_name (8)      -
//
// Side-information entries travel with their integers most significant byte first.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::wire {

enum class CpicCall : std::uint16_t {
  kCMINIT = 1, kCMALLC, kCMACCP, kCMSEND, kCMRCV, kCMCFM, kCMCFMD, kCMDEAL, kCMFLUS, kCMPTR,
  kCMRTS, kCMSERR, kCMSCT, kCMSSL, kCMSRC, kCMSRT, kCMSST, kCMSED, kCMSDT, kCMSPTR, kCMSPLN,
  kCMSMN, kCMSTPN, kCMSLD, kCMECS, kCMECT, kCMESL, kCMEMN, kCMEPLN, kXCMSSI, kXCMESI, kXCMDSI,
  kLast = kXCMDSI,
};

// The six-letter name of a call ("CMRCV"), or "?" for a number outside the table.
std::string_view cpic_call_name(std::uint16_t call);

}  // namespace tavrin::wire
