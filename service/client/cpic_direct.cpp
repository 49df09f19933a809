// The direct CPI-C call form: integers are CM_INT32 in host order.

#include "cpic_forms.h"
#include "tavrin/cpic/direct.h"

namespace cpic::direct {

using tavrin::client::DirectForm;
using tavrin::wire::CpicCall;
namespace c = tavrin::client;

void CMINIT(ConvId* id, const unsigned char* sym_dest_name, CM_INT32* rc) {
  c::id_call<DirectForm>(CpicCall::kCMINIT, id, sym_dest_name, kSymDestNameWidth, rc);
}
void CMACCP(ConvId* id, CM_INT32* rc) {
  c::id_call<DirectForm>(CpicCall::kCMACCP, id, nullptr, 0, rc);
}
void CMALLC(const ConvId* id, CM_INT32* rc) { c::plain_call<DirectForm>(CpicCall::kCMALLC, id, rc); }
void CMCFMD(const ConvId* id, CM_INT32* rc) { c::plain_call<DirectForm>(CpicCall::kCMCFMD, id, rc); }
void CMDEAL(const ConvId* id, CM_INT32* rc) { c::plain_call<DirectForm>(CpicCall::kCMDEAL, id, rc); }
void CMFLUS(const ConvId* id, CM_INT32* rc) { c::plain_call<DirectForm>(CpicCall::kCMFLUS, id, rc); }
void CMPTR(const ConvId* id, CM_INT32* rc) { c::plain_call<DirectForm>(CpicCall::kCMPTR, id, rc); }
void CMRTS(const ConvId* id, CM_INT32* rc) { c::plain_call<DirectForm>(CpicCall::kCMRTS, id, rc); }
void CMCFM(const ConvId* id, CM_INT32* rts, CM_INT32* rc) {
  c::rts_call<DirectForm>(CpicCall::kCMCFM, id, rts, rc);
}
void CMSERR(const ConvId* id, CM_INT32* rts, CM_INT32* rc) {
  c::rts_call<DirectForm>(CpicCall::kCMSERR, id, rts, rc);
}
void CMSEND(const ConvId* id, const unsigned char* buffer, const CM_INT32* send_length,
            CM_INT32* rts, CM_INT32* rc) {
  c::send_call<DirectForm>(id, buffer, send_length, rts, rc);
}
void CMRCV(const ConvId* id, unsigned char* buffer, const CM_INT32* requested_length,
           CM_INT32* data_received, CM_INT32* received_length, CM_INT32* status_received,
           CM_INT32* rts, CM_INT32* rc) {
  c::receive_call<DirectForm>(id, buffer, requested_length, data_received, received_length,
                              status_received, rts, rc);
}
void CMSCT(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSCT, id, v, rc);
}
void CMSSL(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSSL, id, v, rc);
}
void CMSRC(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSRC, id, v, rc);
}
void CMSRT(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSRT, id, v, rc);
}
void CMSST(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSST, id, v, rc);
}
void CMSED(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSED, id, v, rc);
}
void CMSDT(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSDT, id, v, rc);
}
void CMSPTR(const ConvId* id, const CM_INT32* v, CM_INT32* rc) {
  c::set_call<DirectForm>(CpicCall::kCMSPTR, id, v, rc);
}
void CMSPLN(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  c::set_text_call<DirectForm>(CpicCall::kCMSPLN, id, text, length, rc);
}
void CMSMN(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  c::set_text_call<DirectForm>(CpicCall::kCMSMN, id, text, length, rc);
}
void CMSTPN(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  c::set_text_call<DirectForm>(CpicCall::kCMSTPN, id, text, length, rc);
}
void CMSLD(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  c::set_text_call<DirectForm>(CpicCall::kCMSLD, id, text, length, rc);
}
void CMECS(const ConvId* id, CM_INT32* v, CM_INT32* rc) {
  c::extract_call<DirectForm>(CpicCall::kCMECS, id, v, rc);
}
void CMECT(const ConvId* id, CM_INT32* v, CM_INT32* rc) {
  c::extract_call<DirectForm>(CpicCall::kCMECT, id, v, rc);
}
void CMESL(const ConvId* id, CM_INT32* v, CM_INT32* rc) {
  c::extract_call<DirectForm>(CpicCall::kCMESL, id, v, rc);
}
void CMEMN(const ConvId* id, unsigned char* text, CM_INT32* length, CM_INT32* rc) {
  c::extract_text_call<DirectForm>(CpicCall::kCMEMN, id, text, 8, length, rc);
}
void CMEPLN(const ConvId* id, unsigned char* text, CM_INT32* length, CM_INT32* rc) {
  c::extract_text_call<DirectForm>(CpicCall::kCMEPLN, id, text, 17, length, rc);
}
void XCMSSI(const unsigned char* key, const unsigned char* entry, const CM_INT32* length,
            CM_INT32* rc) {
  c::set_side_info_call<DirectForm>(key, entry, length, rc);
}
void XCMESI(const CM_INT32* entry_number, const unsigned char* sym_dest_name, unsigned char* entry,
            CM_INT32* length, CM_INT32* rc) {
  c::extract_side_info_call<DirectForm>(entry_number, sym_dest_name, entry, length, rc);
}
void XCMDSI(const unsigned char* key, const unsigned char* sym_dest_name, CM_INT32* rc) {
  c::delete_side_info_call<DirectForm>(key, sym_dest_name, rc);
}

}  // namespace cpic::direct
