// The by-reference CPI-C call form of the fake: every integer 4 bytes, most significant byte first;
// each call returns the scripted function result (0 by default).

#include "cpic_calls.h"
#include "tavrin/cpic/by_reference.h"

namespace cpic::by_reference {

using fake::detail::ByReferenceForm;
namespace f = fake::detail;

std::uint16_t CMALLC(const ConvId* id, Int32Be* rc) {
  return f::plain_call<ByReferenceForm>("CMALLC", id, rc);
}
std::uint16_t CMCFMD(const ConvId* id, Int32Be* rc) {
  return f::plain_call<ByReferenceForm>("CMCFMD", id, rc);
}
std::uint16_t CMDEAL(const ConvId* id, Int32Be* rc) {
  return f::plain_call<ByReferenceForm>("CMDEAL", id, rc);
}
std::uint16_t CMFLUS(const ConvId* id, Int32Be* rc) {
  return f::plain_call<ByReferenceForm>("CMFLUS", id, rc);
}
std::uint16_t CMPTR(const ConvId* id, Int32Be* rc) {
  return f::plain_call<ByReferenceForm>("CMPTR", id, rc);
}
std::uint16_t CMRTS(const ConvId* id, Int32Be* rc) {
  return f::plain_call<ByReferenceForm>("CMRTS", id, rc);
}
std::uint16_t CMINIT(ConvId* id, const unsigned char* sym_dest_name, Int32Be* rc) {
  return f::cminit<ByReferenceForm>(id, sym_dest_name, rc);
}
std::uint16_t CMACCP(ConvId* id, Int32Be* rc) {
  return f::cmaccp<ByReferenceForm>(id, rc);
}
std::uint16_t CMSEND(const ConvId* id, const unsigned char* buffer, const Int32Be* send_length,
                     Int32Be* rts, Int32Be* rc) {
  return f::cmsend<ByReferenceForm>(id, buffer, send_length, rts, rc);
}
std::uint16_t CMRCV(const ConvId* id, unsigned char* buffer, const Int32Be* requested_length,
                    Int32Be* data_received, Int32Be* received_length, Int32Be* status_received,
                    Int32Be* rts, Int32Be* rc) {
  return f::cmrcv<ByReferenceForm>(id, buffer, requested_length, data_received, received_length,
                                   status_received, rts, rc);
}
std::uint16_t CMCFM(const ConvId* id, Int32Be* rts, Int32Be* rc) {
  return f::rts_call<ByReferenceForm>("CMCFM", id, rts, rc);
}
std::uint16_t CMSERR(const ConvId* id, Int32Be* rts, Int32Be* rc) {
  return f::rts_call<ByReferenceForm>("CMSERR", id, rts, rc);
}
std::uint16_t CMSCT(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSCT", "conversation_type", id, value, rc);
}
std::uint16_t CMSSL(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSSL", "sync_level", id, value, rc);
}
std::uint16_t CMSRC(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSRC", "return_control", id, value, rc);
}
std::uint16_t CMSRT(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSRT", "receive_type", id, value, rc);
}
std::uint16_t CMSST(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSST", "send_type", id, value, rc);
}
std::uint16_t CMSED(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSED", "error_direction", id, value, rc);
}
std::uint16_t CMSDT(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSDT", "deallocate_type", id, value, rc);
}
std::uint16_t CMSPTR(const ConvId* id, const Int32Be* value, Int32Be* rc) {
  return f::set_call<ByReferenceForm>("CMSPTR", "prepare_to_receive_type", id, value, rc);
}
std::uint16_t CMSPLN(const ConvId* id, const unsigned char* text, const Int32Be* length,
                     Int32Be* rc) {
  return f::set_text_call<ByReferenceForm>("CMSPLN", "partner_LU_name", "partner_LU_name_length",
                                           f::kMaxLuNameLength, id, text, length, rc);
}
std::uint16_t CMSMN(const ConvId* id, const unsigned char* text, const Int32Be* length,
                    Int32Be* rc) {
  return f::set_text_call<ByReferenceForm>("CMSMN", "mode_name", "mode_name_length",
                                           f::kMaxModeNameLength, id, text, length, rc);
}
std::uint16_t CMSTPN(const ConvId* id, const unsigned char* text, const Int32Be* length,
                     Int32Be* rc) {
  return f::set_text_call<ByReferenceForm>("CMSTPN", "TP_name", "TP_name_length",
                                           f::kMaxTpNameLength, id, text, length, rc);
}
std::uint16_t CMSLD(const ConvId* id, const unsigned char* text, const Int32Be* length,
                    Int32Be* rc) {
  return f::set_text_call<ByReferenceForm>("CMSLD", "log_data", "log_data_length",
                                           f::kMaxLogDataLength, id, text, length, rc);
}
std::uint16_t CMECS(const ConvId* id, Int32Be* value, Int32Be* rc) {
  return f::extract_call<ByReferenceForm>("CMECS", "conversation_state", id, value, rc);
}
std::uint16_t CMECT(const ConvId* id, Int32Be* value, Int32Be* rc) {
  return f::extract_call<ByReferenceForm>("CMECT", "conversation_type", id, value, rc);
}
std::uint16_t CMESL(const ConvId* id, Int32Be* value, Int32Be* rc) {
  return f::extract_call<ByReferenceForm>("CMESL", "sync_level", id, value, rc);
}
std::uint16_t CMEMN(const ConvId* id, unsigned char* text, Int32Be* length, Int32Be* rc) {
  return f::extract_text_call<ByReferenceForm>("CMEMN", "mode_name", "mode_name_length",
                                               f::kMaxModeNameLength, id, text, length, rc);
}
std::uint16_t CMEPLN(const ConvId* id, unsigned char* text, Int32Be* length, Int32Be* rc) {
  return f::extract_text_call<ByReferenceForm>("CMEPLN", "partner_LU_name",
                                               "partner_LU_name_length", f::kMaxLuNameLength, id,
                                               text, length, rc);
}
std::uint16_t XCMSSI(const unsigned char* key, const unsigned char* side_info_entry,
                     const Int32Be* side_info_entry_length, Int32Be* rc) {
  return f::xcmssi<ByReferenceForm>(key, side_info_entry, side_info_entry_length, rc);
}
std::uint16_t XCMESI(const Int32Be* entry_number, const unsigned char* sym_dest_name,
                     unsigned char* side_info_entry, Int32Be* side_info_entry_length, Int32Be* rc) {
  return f::xcmesi<ByReferenceForm>(entry_number, sym_dest_name, side_info_entry,
                                    side_info_entry_length, rc);
}
std::uint16_t XCMDSI(const unsigned char* key, const unsigned char* sym_dest_name, Int32Be* rc) {
  return f::xcmdsi<ByReferenceForm>(key, sym_dest_name, rc);
}
}  // namespace cpic::by_reference
