// The BIND request unit of an LU 6.2 session, which is also the RU of its positive response
// (the request code, then the BIND image as the secondary accepted or negotiated it).
//
// Byte offsets count the request code X'31' as byte 0. The fixed part is kept byte for byte,
// with masks for the named bits; the names are host text (converted from EBCDIC one byte for
// one); the user data is split into its structured subfields when its first byte says so. A
// decode error's offset names the byte in error, as the sense data X'0835 oooo' of a negative
// response to the BIND reports it. Session cryptography is refused (kUnsupported at the
// cryptography byte). Whether the parameters are acceptable is the session's to judge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace bind {
inline constexpr std::size_t kRequestCode = 0;
inline constexpr std::size_t kFormatType = 1;  // bits 0-3 format, bits 4-7 type
inline constexpr std::size_t kFmProfile = 2;
inline constexpr std::size_t kTsProfile = 3;
inline constexpr std::size_t kPrimaryUsage = 4;
inline constexpr std::size_t kSecondaryUsage = 5;
inline constexpr std::size_t kCommonUsage1 = 6;
inline constexpr std::size_t kCommonUsage2 = 7;
inline constexpr std::size_t kSecondarySendPacing = 8;
inline constexpr std::size_t kSecondaryReceivePacing = 9;
inline constexpr std::size_t kSecondaryMaxRu = 10;
inline constexpr std::size_t kPrimaryMaxRu = 11;
inline constexpr std::size_t kPrimarySendPacing = 12;
inline constexpr std::size_t kPrimaryReceivePacing = 13;
inline constexpr std::size_t kPsProfile = 14;
inline constexpr std::size_t kLu6Level = 15;
inline constexpr std::size_t kReserved16 = 16;  // 6
inline constexpr std::size_t kLu62Usage1 = 22;
inline constexpr std::size_t kLu62Usage2 = 23;
inline constexpr std::size_t kLu62Usage3 = 24;
inline constexpr std::size_t kReserved25 = 25;
inline constexpr std::size_t kCryptography = 26;
inline constexpr std::size_t kPluName = 27;  // length byte, then the name; then the fields below
inline constexpr std::size_t kFixedSize = 27;

inline constexpr std::uint8_t kNegotiable = 0x00;
inline constexpr std::uint8_t kNonNegotiable = 0x01;
inline constexpr std::uint8_t kFmProfile19 = 0x13;
inline constexpr std::uint8_t kTsProfile7 = 0x07;
inline constexpr std::uint8_t kLu62Usage = 0xB0;    // bytes 4 and 5
inline constexpr std::uint8_t kLu62Common1 = 0x50;  // FM headers, conditional bracket end
inline constexpr std::uint8_t kLu62Common2 = 0xB1;  // HDX flip-flop, symmetric recovery,
                                                    // primary first speaker, primary sends first
inline constexpr std::uint8_t kPrimaryFirstSpeaker = 0x10;  // byte 7
inline constexpr std::uint8_t kVectorsFollow = 0x02;        // byte 7
inline constexpr std::uint8_t kAdaptivePacing = 0x80;       // byte 8
inline constexpr std::uint8_t kWindowMask = 0x3F;           // bytes 8, 9, 12, 13
inline constexpr std::uint8_t kPsProfileLu6 = 0x06;
inline constexpr std::uint8_t kLu6Level2 = 0x02;
inline constexpr std::uint8_t kNoCryptography = 0x00;

// The user data: X'00' first marks structured subfields, each (length of what follows the
// length byte, key, value).
inline constexpr std::uint8_t kStructuredUserData = 0x00;
inline constexpr std::uint8_t kSubfieldModeName = 0x02;
inline constexpr std::uint8_t kSubfieldSessionInstance = 0x03;  // format byte, then the ID
inline constexpr std::uint8_t kSubfieldPluName = 0x04;          // network-qualified
inline constexpr std::uint8_t kSubfieldSluName = 0x05;          // network-qualified
}  // namespace bind

struct BindSubfield {
  std::uint8_t key = 0;
  Bytes value;
  bool operator==(const BindSubfield&) const = default;
};

struct Bind {
  std::uint8_t format_type = bind::kNegotiable;
  std::uint8_t fm_profile = bind::kFmProfile19;
  std::uint8_t ts_profile = bind::kTsProfile7;
  std::uint8_t primary_usage = bind::kLu62Usage;
  std::uint8_t secondary_usage = bind::kLu62Usage;
  std::uint8_t common_usage1 = bind::kLu62Common1;
  std::uint8_t common_usage2 = bind::kLu62Common2;
  std::uint8_t secondary_send_pacing = 0;
  std::uint8_t secondary_receive_pacing = 0;
  std::uint8_t secondary_max_ru = 0;  // encoded as by encode_ru_size
  std::uint8_t primary_max_ru = 0;
  std::uint8_t primary_send_pacing = 0;
  std::uint8_t primary_receive_pacing = 0;
  std::uint8_t ps_profile = bind::kPsProfileLu6;
  std::uint8_t lu6_level = bind::kLu6Level2;
  std::array<std::uint8_t, 6> reserved16{};
  std::uint8_t lu62_usage1 = 0;  // bits: choices.h (kBind...)
  std::uint8_t lu62_usage2 = 0;
  std::uint8_t lu62_usage3 = 0;
  std::uint8_t reserved25 = 0;
  std::string plu_name;  // unqualified
  // How many of the three fields after the PLU name (user data, user request correlation, SLU
  // name) are sent; the encoder sends more when a later one is not empty. Control vectors
  // follow only all three.
  std::uint8_t fields_after_plu = 3;
  bool structured_user_data = true;
  std::vector<BindSubfield> subfields;  // structured user data
  Bytes user_data;                      // user data that is not structured
  Bytes user_request_correlation;
  std::string slu_name;  // unqualified
  Bytes control_vectors;

  const BindSubfield* find(std::uint8_t key) const;
  std::optional<std::string> mode_name() const;
  std::optional<std::string> qualified_plu_name() const;
  std::optional<std::string> qualified_slu_name() const;
  bool operator==(const Bind&) const = default;
};

// What an LU 6.2 BIND states, for make_lu62_bind.
struct Lu62BindParameters {
  std::string plu;  // network-qualified, "NETA.LUA"
  std::string slu;
  std::string mode;
  Bytes session_instance;  // the session instance ID after its format byte
  std::uint8_t window = 7;
  bool adaptive_pacing = true;
  std::uint32_t max_ru = 1024;  // both directions; a size encode_ru_size takes
  std::uint8_t sync_level = 1;  // 0 none, 1 confirm, 2 syncpt
  bool parallel_sessions = true;
  bool cnos = true;
  bool conversation_security = false;
};
Bind make_lu62_bind(const Lu62BindParameters& parameters);

// An RU size in the BIND's form X'ab' = a * 2^b, a in 8..15; nullopt when it has no such form.
// decode_ru_size gives 0 for X'00' (no limit) and for a byte whose a is below 8.
std::optional<std::uint8_t> encode_ru_size(std::uint32_t size);
std::uint32_t decode_ru_size(std::uint8_t encoded);

// Empty when a name or field does not fit its length byte.
Bytes encode_bind(const Bind& bind);
Decoded<Bind> decode_bind(ByteView ru);

}  // namespace tavrin::sna
