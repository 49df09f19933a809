// The direct CPI-C call form of the fake: integers are CM_INT32 in host order.

#include "cpic_calls.h"
#include "tavrin/cpic/direct.h"

namespace cpic::direct {

using fake::detail::DirectForm;
namespace f = fake::detail;

void CMALLC(const ConvId* id, CM_INT32* rc) {
  f::plain_call<DirectForm>("CMALLC", id, rc);
}
void CMCFMD(const ConvId* id, CM_INT32* rc) {
  f::plain_call<DirectForm>("CMCFMD", id, rc);
}
void CMDEAL(const ConvId* id, CM_INT32* rc) {
  f::plain_call<DirectForm>("CMDEAL", id, rc);
}
void CMFLUS(const ConvId* id, CM_INT32* rc) {
  f::plain_call<DirectForm>("CMFLUS", id, rc);
}
void CMPTR(const ConvId* id, CM_INT32* rc) {
  f::plain_call<DirectForm>("CMPTR", id, rc);
}
void CMRTS(const ConvId* id, CM_INT32* rc) {
  f::plain_call<DirectForm>("CMRTS", id, rc);
}
void CMINIT(ConvId* id, const unsigned char* sym_dest_name, CM_INT32* rc) {
  f::cminit<DirectForm>(id, sym_dest_name, rc);
}
void CMACCP(ConvId* id, CM_INT32* rc) {
  f::cmaccp<DirectForm>(id, rc);
}
void CMSEND(const ConvId* id, const unsigned char* buffer, const CM_INT32* send_length,
            CM_INT32* rts, CM_INT32* rc) {
  f::cmsend<DirectForm>(id, buffer, send_length, rts, rc);
}
void CMRCV(const ConvId* id, unsigned char* buffer, const CM_INT32* requested_length,
           CM_INT32* data_received, CM_INT32* received_length, CM_INT32* status_received,
           CM_INT32* rts, CM_INT32* rc) {
  f::cmrcv<DirectForm>(id, buffer, requested_length, data_received, received_length,
                       status_received, rts, rc);
}
void CMCFM(const ConvId* id, CM_INT32* rts, CM_INT32* rc) {
  f::rts_call<DirectForm>("CMCFM", id, rts, rc);
}
void CMSERR(const ConvId* id, CM_INT32* rts, CM_INT32* rc) {
  f::rts_call<DirectForm>("CMSERR", id, rts, rc);
}
void CMSCT(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSCT", "conversation_type", id, value, rc);
}
void CMSSL(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSSL", "sync_level", id, value, rc);
}
void CMSRC(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSRC", "return_control", id, value, rc);
}
void CMSRT(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSRT", "receive_type", id, value, rc);
}
void CMSST(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSST", "send_type", id, value, rc);
}
void CMSED(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSED", "error_direction", id, value, rc);
}
void CMSDT(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSDT", "deallocate_type", id, value, rc);
}
void CMSPTR(const ConvId* id, const CM_INT32* value, CM_INT32* rc) {
  f::set_call<DirectForm>("CMSPTR", "prepare_to_receive_type", id, value, rc);
}
void CMSPLN(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  f::set_text_call<DirectForm>("CMSPLN", "partner_LU_name", "partner_LU_name_length",
                               f::kMaxLuNameLength, id, text, length, rc);
}
void CMSMN(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  f::set_text_call<DirectForm>("CMSMN", "mode_name", "mode_name_length", f::kMaxModeNameLength, id,
                               text, length, rc);
}
void CMSTPN(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  f::set_text_call<DirectForm>("CMSTPN", "TP_name", "TP_name_length", f::kMaxTpNameLength, id, text,
                               length, rc);
}
void CMSLD(const ConvId* id, const unsigned char* text, const CM_INT32* length, CM_INT32* rc) {
  f::set_text_call<DirectForm>("CMSLD", "log_data", "log_data_length", f::kMaxLogDataLength, id,
                               text, length, rc);
}
void CMECS(const ConvId* id, CM_INT32* value, CM_INT32* rc) {
  f::extract_call<DirectForm>("CMECS", "conversation_state", id, value, rc);
}
void CMECT(const ConvId* id, CM_INT32* value, CM_INT32* rc) {
  f::extract_call<DirectForm>("CMECT", "conversation_type", id, value, rc);
}
void CMESL(const ConvId* id, CM_INT32* value, CM_INT32* rc) {
  f::extract_call<DirectForm>("CMESL", "sync_level", id, value, rc);
}
void CMEMN(const ConvId* id, unsigned char* text, CM_INT32* length, CM_INT32* rc) {
  f::extract_text_call<DirectForm>("CMEMN", "mode_name", "mode_name_length", f::kMaxModeNameLength,
                                   id, text, length, rc);
}
void CMEPLN(const ConvId* id, unsigned char* text, CM_INT32* length, CM_INT32* rc) {
  f::extract_text_call<DirectForm>("CMEPLN", "partner_LU_name", "partner_LU_name_length",
                                   f::kMaxLuNameLength, id, text, length, rc);
}
void XCMSSI(const unsigned char* key, const unsigned char* side_info_entry,
            const CM_INT32* side_info_entry_length, CM_INT32* rc) {
  f::xcmssi<DirectForm>(key, side_info_entry, side_info_entry_length, rc);
}
void XCMESI(const CM_INT32* entry_number, const unsigned char* sym_dest_name,
            unsigned char* side_info_entry, CM_INT32* side_info_entry_length, CM_INT32* rc) {
  f::xcmesi<DirectForm>(entry_number, sym_dest_name, side_info_entry, side_info_entry_length, rc);
}
void XCMDSI(const unsigned char* key, const unsigned char* sym_dest_name, CM_INT32* rc) {
  f::xcmdsi<DirectForm>(key, sym_dest_name, rc);
}
}  // namespace cpic::direct
