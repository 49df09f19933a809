// The by-reference CPI-C call form: integers are 4 bytes, most significant first. Each call
// answers 0 when it reached the node and 1 when no node was there.

#include "cpic_forms.h"
#include "tavrin/cpic/by_reference.h"

namespace cpic::by_reference {

using tavrin::client::ByReferenceForm;
using tavrin::wire::CpicCall;
namespace c = tavrin::client;

namespace {
std::uint16_t reached(c::CallReach reach) { return reach == c::CallReach::kReached ? 0 : 1; }
}  // namespace

std::uint16_t CMINIT(ConvId* id, const unsigned char* sym_dest_name, Int32Be* rc) {
  return reached(c::id_call<ByReferenceForm>(CpicCall::kCMINIT, id, sym_dest_name, kSymDestNameWidth, rc));
}
std::uint16_t CMACCP(ConvId* id, Int32Be* rc) {
  return reached(c::id_call<ByReferenceForm>(CpicCall::kCMACCP, id, nullptr, 0, rc));
}
std::uint16_t CMALLC(const ConvId* id, Int32Be* rc) {
  return reached(c::plain_call<ByReferenceForm>(CpicCall::kCMALLC, id, rc));
}
std::uint16_t CMCFMD(const ConvId* id, Int32Be* rc) {
  return reached(c::plain_call<ByReferenceForm>(CpicCall::kCMCFMD, id, rc));
}
std::uint16_t CMDEAL(const ConvId* id, Int32Be* rc) {
  return reached(c::plain_call<ByReferenceForm>(CpicCall::kCMDEAL, id, rc));
}
std::uint16_t CMFLUS(const ConvId* id, Int32Be* rc) {
  return reached(c::plain_call<ByReferenceForm>(CpicCall::kCMFLUS, id, rc));
}
std::uint16_t CMPTR(const ConvId* id, Int32Be* rc) {
  return reached(c::plain_call<ByReferenceForm>(CpicCall::kCMPTR, id, rc));
}
std::uint16_t CMRTS(const ConvId* id, Int32Be* rc) {
  return reached(c::plain_call<ByReferenceForm>(CpicCall::kCMRTS, id, rc));
}
std::uint16_t CMCFM(const ConvId* id, Int32Be* rts, Int32Be* rc) {
  return reached(c::rts_call<ByReferenceForm>(CpicCall::kCMCFM, id, rts, rc));
}
std::uint16_t CMSERR(const ConvId* id, Int32Be* rts, Int32Be* rc) {
  return reached(c::rts_call<ByReferenceForm>(CpicCall::kCMSERR, id, rts, rc));
}
std::uint16_t CMSEND(const ConvId* id, const unsigned char* buffer, const Int32Be* send_length,
            Int32Be* rts, Int32Be* rc) {
  return reached(c::send_call<ByReferenceForm>(id, buffer, send_length, rts, rc));
}
std::uint16_t CMRCV(const ConvId* id, unsigned char* buffer, const Int32Be* requested_length,
           Int32Be* data_received, Int32Be* received_length, Int32Be* status_received,
           Int32Be* rts, Int32Be* rc) {
  return reached(c::receive_call<ByReferenceForm>(id, buffer, requested_length, data_received, received_length,
                              status_received, rts, rc));
}
std::uint16_t CMSCT(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSCT, id, v, rc));
}
std::uint16_t CMSSL(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSSL, id, v, rc));
}
std::uint16_t CMSRC(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSRC, id, v, rc));
}
std::uint16_t CMSRT(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSRT, id, v, rc));
}
std::uint16_t CMSST(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSST, id, v, rc));
}
std::uint16_t CMSED(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSED, id, v, rc));
}
std::uint16_t CMSDT(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSDT, id, v, rc));
}
std::uint16_t CMSPTR(const ConvId* id, const Int32Be* v, Int32Be* rc) {
  return reached(c::set_call<ByReferenceForm>(CpicCall::kCMSPTR, id, v, rc));
}
std::uint16_t CMSPLN(const ConvId* id, const unsigned char* text, const Int32Be* length, Int32Be* rc) {
  return reached(c::set_text_call<ByReferenceForm>(CpicCall::kCMSPLN, id, text, length, rc));
}
std::uint16_t CMSMN(const ConvId* id, const unsigned char* text, const Int32Be* length, Int32Be* rc) {
  return reached(c::set_text_call<ByReferenceForm>(CpicCall::kCMSMN, id, text, length, rc));
}
std::uint16_t CMSTPN(const ConvId* id, const unsigned char* text, const Int32Be* length, Int32Be* rc) {
  return reached(c::set_text_call<ByReferenceForm>(CpicCall::kCMSTPN, id, text, length, rc));
}
std::uint16_t CMSLD(const ConvId* id, const unsigned char* text, const Int32Be* length, Int32Be* rc) {
  return reached(c::set_text_call<ByReferenceForm>(CpicCall::kCMSLD, id, text, length, rc));
}
std::uint16_t CMECS(const ConvId* id, Int32Be* v, Int32Be* rc) {
  return reached(c::extract_call<ByReferenceForm>(CpicCall::kCMECS, id, v, rc));
}
std::uint16_t CMECT(const ConvId* id, Int32Be* v, Int32Be* rc) {
  return reached(c::extract_call<ByReferenceForm>(CpicCall::kCMECT, id, v, rc));
}
std::uint16_t CMESL(const ConvId* id, Int32Be* v, Int32Be* rc) {
  return reached(c::extract_call<ByReferenceForm>(CpicCall::kCMESL, id, v, rc));
}
std::uint16_t CMEMN(const ConvId* id, unsigned char* text, Int32Be* length, Int32Be* rc) {
  return reached(c::extract_text_call<ByReferenceForm>(CpicCall::kCMEMN, id, text, 8, length, rc));
}
std::uint16_t CMEPLN(const ConvId* id, unsigned char* text, Int32Be* length, Int32Be* rc) {
  return reached(c::extract_text_call<ByReferenceForm>(CpicCall::kCMEPLN, id, text, 17, length, rc));
}
std::uint16_t XCMSSI(const unsigned char* key, const unsigned char* entry, const Int32Be* length,
            Int32Be* rc) {
  return reached(c::set_side_info_call<ByReferenceForm>(key, entry, length, rc));
}
std::uint16_t XCMESI(const Int32Be* entry_number, const unsigned char* sym_dest_name, unsigned char* entry,
            Int32Be* length, Int32Be* rc) {
  return reached(c::extract_side_info_call<ByReferenceForm>(entry_number, sym_dest_name, entry, length, rc));
}
std::uint16_t XCMDSI(const unsigned char* key, const unsigned char* sym_dest_name, Int32Be* rc) {
  return reached(c::delete_side_info_call<ByReferenceForm>(key, sym_dest_name, rc));
}

}  // namespace cpic::by_reference
