// The CPI-C calls in their direct form: every parameter by address, integers 32-bit in host order,
// return_code last. Each call completes before it returns; its results are in the out parameters.
// conversation_ID is 8 bytes; names are fixed-width character fields as each call gives them.
// The calls are those of the catalogue (tavrin/catalogue.h), with the parameter lists it gives;
// the interface tests check each declaration here against its row.
#pragma once

#include "tavrin/cpic/values.h"

namespace cpic::direct {

using ConvId = unsigned char;  // conversation_ID: 8 bytes

void CMINIT(ConvId* conversation_ID, const unsigned char* sym_dest_name, CM_INT32* return_code);
void CMALLC(const ConvId* conversation_ID, CM_INT32* return_code);
void CMACCP(ConvId* conversation_ID, CM_INT32* return_code);
void CMSEND(const ConvId* conversation_ID, const unsigned char* buffer, const CM_INT32* send_length,
            CM_INT32* request_to_send_received, CM_INT32* return_code);
void CMRCV(const ConvId* conversation_ID, unsigned char* buffer, const CM_INT32* requested_length,
           CM_INT32* data_received, CM_INT32* received_length, CM_INT32* status_received,
           CM_INT32* request_to_send_received, CM_INT32* return_code);
void CMCFM(const ConvId* conversation_ID, CM_INT32* request_to_send_received, CM_INT32* return_code);
void CMCFMD(const ConvId* conversation_ID, CM_INT32* return_code);
void CMDEAL(const ConvId* conversation_ID, CM_INT32* return_code);
void CMFLUS(const ConvId* conversation_ID, CM_INT32* return_code);
void CMPTR(const ConvId* conversation_ID, CM_INT32* return_code);
void CMRTS(const ConvId* conversation_ID, CM_INT32* return_code);
void CMSERR(const ConvId* conversation_ID, CM_INT32* request_to_send_received, CM_INT32* return_code);
void CMTRTS(const ConvId* conversation_ID, CM_INT32* request_to_send_received, CM_INT32* return_code);

// Set calls: one integer each.
void CMSCT(const ConvId* conversation_ID, const CM_INT32* conversation_type, CM_INT32* return_code);
void CMSSL(const ConvId* conversation_ID, const CM_INT32* sync_level, CM_INT32* return_code);
void CMSRC(const ConvId* conversation_ID, const CM_INT32* return_control, CM_INT32* return_code);
void CMSRT(const ConvId* conversation_ID, const CM_INT32* receive_type, CM_INT32* return_code);
void CMSST(const ConvId* conversation_ID, const CM_INT32* send_type, CM_INT32* return_code);
void CMSED(const ConvId* conversation_ID, const CM_INT32* error_direction, CM_INT32* return_code);
void CMSDT(const ConvId* conversation_ID, const CM_INT32* deallocate_type, CM_INT32* return_code);
void CMSPTR(const ConvId* conversation_ID, const CM_INT32* prepare_to_receive_type,
            CM_INT32* return_code);
void CMSF(const ConvId* conversation_ID, const CM_INT32* fill, CM_INT32* return_code);
void CMSCST(const ConvId* conversation_ID, const CM_INT32* conversation_security_type,
            CM_INT32* return_code);
// Set calls with a name and its length.
void CMSPLN(const ConvId* conversation_ID, const unsigned char* partner_LU_name,
            const CM_INT32* partner_LU_name_length, CM_INT32* return_code);
void CMSMN(const ConvId* conversation_ID, const unsigned char* mode_name,
           const CM_INT32* mode_name_length, CM_INT32* return_code);
void CMSTPN(const ConvId* conversation_ID, const unsigned char* TP_name,
            const CM_INT32* TP_name_length, CM_INT32* return_code);
void CMSLD(const ConvId* conversation_ID, const unsigned char* log_data,
           const CM_INT32* log_data_length, CM_INT32* return_code);
void CMSCSU(const ConvId* conversation_ID, const unsigned char* security_user_ID,
            const CM_INT32* security_user_ID_length, CM_INT32* return_code);
void CMSCSP(const ConvId* conversation_ID, const unsigned char* security_password,
            const CM_INT32* security_password_length, CM_INT32* return_code);

// Extract calls.
void CMECS(const ConvId* conversation_ID, CM_INT32* conversation_state, CM_INT32* return_code);
void CMECT(const ConvId* conversation_ID, CM_INT32* conversation_type, CM_INT32* return_code);
void CMESL(const ConvId* conversation_ID, CM_INT32* sync_level, CM_INT32* return_code);
void CMEMN(const ConvId* conversation_ID, unsigned char* mode_name, CM_INT32* mode_name_length,
           CM_INT32* return_code);
void CMEPLN(const ConvId* conversation_ID, unsigned char* partner_LU_name,
            CM_INT32* partner_LU_name_length, CM_INT32* return_code);
void CMETPN(const ConvId* conversation_ID, unsigned char* TP_name, CM_INT32* TP_name_length,
            CM_INT32* return_code);
void CMESUI(const ConvId* conversation_ID, unsigned char* security_user_ID,
            CM_INT32* security_user_ID_length, CM_INT32* return_code);

// Side information: the 124-byte entry of tavrin/cpic/side_info_entry.h, its integers in host
// order. key is 8 characters.
void XCMSSI(const unsigned char* key, const unsigned char* side_info_entry,
            const CM_INT32* side_info_entry_length, CM_INT32* return_code);
void XCMESI(const CM_INT32* entry_number, const unsigned char* sym_dest_name,
            unsigned char* side_info_entry, CM_INT32* side_info_entry_length,
            CM_INT32* return_code);
void XCMDSI(const unsigned char* key, const unsigned char* sym_dest_name, CM_INT32* return_code);

}  // namespace cpic::direct
