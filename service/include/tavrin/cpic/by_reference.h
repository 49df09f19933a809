// The CPI-C calls in their by-reference form: every parameter by address, every integer 4 bytes
// with the most significant byte first (an Int32Be field), return_code last. Each call completes
// before it returns. The 16-bit result is 0 when the call reached the service and 1 when it could
// not (then return_code also says CM_PRODUCT_SPECIFIC_ERROR); programs may hand it to their end.
// The calls are those of the catalogue (tavrin/catalogue.h), with the parameter lists it gives;
// the interface tests check each declaration here against its row.
#pragma once

#include "tavrin/cpic/values.h"

namespace cpic::by_reference {

using ConvId = unsigned char;  // conversation_ID: 8 bytes
using Int32Be = unsigned char;  // 4 bytes, most significant first

std::uint16_t CMINIT(ConvId* conversation_ID, const unsigned char* sym_dest_name, Int32Be* return_code);
std::uint16_t CMALLC(const ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMACCP(ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMSEND(const ConvId* conversation_ID, const unsigned char* buffer, const Int32Be* send_length,
            Int32Be* request_to_send_received, Int32Be* return_code);
std::uint16_t CMRCV(const ConvId* conversation_ID, unsigned char* buffer, const Int32Be* requested_length,
           Int32Be* data_received, Int32Be* received_length, Int32Be* status_received,
           Int32Be* request_to_send_received, Int32Be* return_code);
std::uint16_t CMCFM(const ConvId* conversation_ID, Int32Be* request_to_send_received, Int32Be* return_code);
std::uint16_t CMCFMD(const ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMDEAL(const ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMFLUS(const ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMPTR(const ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMRTS(const ConvId* conversation_ID, Int32Be* return_code);
std::uint16_t CMSERR(const ConvId* conversation_ID, Int32Be* request_to_send_received, Int32Be* return_code);
std::uint16_t CMTRTS(const ConvId* conversation_ID, Int32Be* request_to_send_received,
                     Int32Be* return_code);

// Set calls: one integer each.
std::uint16_t CMSCT(const ConvId* conversation_ID, const Int32Be* conversation_type, Int32Be* return_code);
std::uint16_t CMSSL(const ConvId* conversation_ID, const Int32Be* sync_level, Int32Be* return_code);
std::uint16_t CMSRC(const ConvId* conversation_ID, const Int32Be* return_control, Int32Be* return_code);
std::uint16_t CMSRT(const ConvId* conversation_ID, const Int32Be* receive_type, Int32Be* return_code);
std::uint16_t CMSST(const ConvId* conversation_ID, const Int32Be* send_type, Int32Be* return_code);
std::uint16_t CMSED(const ConvId* conversation_ID, const Int32Be* error_direction, Int32Be* return_code);
std::uint16_t CMSDT(const ConvId* conversation_ID, const Int32Be* deallocate_type, Int32Be* return_code);
std::uint16_t CMSPTR(const ConvId* conversation_ID, const Int32Be* prepare_to_receive_type,
            Int32Be* return_code);
std::uint16_t CMSF(const ConvId* conversation_ID, const Int32Be* fill, Int32Be* return_code);
std::uint16_t CMSCST(const ConvId* conversation_ID, const Int32Be* conversation_security_type,
                     Int32Be* return_code);
// Set calls with a name and its length.
std::uint16_t CMSPLN(const ConvId* conversation_ID, const unsigned char* partner_LU_name,
            const Int32Be* partner_LU_name_length, Int32Be* return_code);
std::uint16_t CMSMN(const ConvId* conversation_ID, const unsigned char* mode_name,
           const Int32Be* mode_name_length, Int32Be* return_code);
std::uint16_t CMSTPN(const ConvId* conversation_ID, const unsigned char* TP_name,
            const Int32Be* TP_name_length, Int32Be* return_code);
std::uint16_t CMSLD(const ConvId* conversation_ID, const unsigned char* log_data,
           const Int32Be* log_data_length, Int32Be* return_code);
std::uint16_t CMSCSU(const ConvId* conversation_ID, const unsigned char* security_user_ID,
                     const Int32Be* security_user_ID_length, Int32Be* return_code);
std::uint16_t CMSCSP(const ConvId* conversation_ID, const unsigned char* security_password,
                     const Int32Be* security_password_length, Int32Be* return_code);

// Extract calls.
std::uint16_t CMECS(const ConvId* conversation_ID, Int32Be* conversation_state, Int32Be* return_code);
std::uint16_t CMECT(const ConvId* conversation_ID, Int32Be* conversation_type, Int32Be* return_code);
std::uint16_t CMESL(const ConvId* conversation_ID, Int32Be* sync_level, Int32Be* return_code);
std::uint16_t CMEMN(const ConvId* conversation_ID, unsigned char* mode_name, Int32Be* mode_name_length,
           Int32Be* return_code);
std::uint16_t CMEPLN(const ConvId* conversation_ID, unsigned char* partner_LU_name,
            Int32Be* partner_LU_name_length, Int32Be* return_code);
std::uint16_t CMETPN(const ConvId* conversation_ID, unsigned char* TP_name, Int32Be* TP_name_length,
                     Int32Be* return_code);
std::uint16_t CMESUI(const ConvId* conversation_ID, unsigned char* security_user_ID,
                     Int32Be* security_user_ID_length, Int32Be* return_code);

// Side information: the 124-byte entry of tavrin/cpic/side_info_entry.h, its integers most
// significant byte first. key is 8 characters.
std::uint16_t XCMSSI(const unsigned char* key, const unsigned char* side_info_entry,
            const Int32Be* side_info_entry_length, Int32Be* return_code);
std::uint16_t XCMESI(const Int32Be* entry_number, const unsigned char* sym_dest_name,
            unsigned char* side_info_entry, Int32Be* side_info_entry_length,
            Int32Be* return_code);
std::uint16_t XCMDSI(const unsigned char* key, const unsigned char* sym_dest_name, Int32Be* return_code);

}  // namespace cpic::by_reference
