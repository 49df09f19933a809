// The function management headers of LU 6.2 conversations: FMH-5 (Attach), which starts a
// conversation and names its transaction program, and FMH-7 (error description), which carries
// the sense data of a send error, an abend or a refused Attach. An FM header opens an RU (RH FI
// set); data may follow it in the same RU.
//
// The decoders read one header at the front of their input and hand back what follows as
// rest(). An FMH-5's fields after the TP name may be left off by the sender; a missing one reads
// as empty, and the decoded value remembers how many were there, so it encodes back to the
// same bytes. The access security subfields hold a user ID and a password as the partner sent
// them: this unit neither checks nor keeps them. TP names are host text converted from EBCDIC
// one byte for one, so a service TP's name (X'06F1') survives the round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace fmh {
inline constexpr std::size_t kLength = 0;  // 1: of the header, itself included
inline constexpr std::size_t kType = 1;    // 1: bit 0 concatenation, bits 1-7 the type
inline constexpr std::uint8_t kConcatenation = 0x80;
inline constexpr std::uint8_t kTypeMask = 0x7F;
inline constexpr std::uint8_t kFmh5 = 0x05;
inline constexpr std::uint8_t kFmh7 = 0x07;

// FMH-5
inline constexpr std::size_t kCommand = 2;        // 2
inline constexpr std::size_t kSecurity = 4;       // 1
inline constexpr std::size_t kFixedLength = 5;    // 1: of the fixed part that follows
inline constexpr std::size_t kResourceType = 6;   // 1
inline constexpr std::size_t kFixedReserved = 7;  // 1
inline constexpr std::size_t kSyncLevel = 8;      // 1: bits 0-1
inline constexpr std::size_t kFixedPartSize = 3;
inline constexpr std::size_t kTpName = 9;  // length byte, then the name; then the fields below
inline constexpr std::uint16_t kAttach = 0x02FF;
inline constexpr std::uint8_t kAlreadyVerified = 0x80;
inline constexpr std::uint8_t kPersistentVerification = 0x60;
inline constexpr std::uint8_t kPasswordSubstitute = 0x10;
inline constexpr std::uint8_t kPipPresent = 0x08;
inline constexpr std::uint8_t kBasic = 0xD0;
inline constexpr std::uint8_t kMapped = 0xD1;
inline constexpr std::uint8_t kFullDuplexBasic = 0xD2;
inline constexpr std::uint8_t kFullDuplexMapped = 0xD3;
inline constexpr std::uint8_t kSyncLevelMask = 0xC0;
inline constexpr unsigned kSyncLevelShift = 6;
inline constexpr std::size_t kMaxTpName = 64;
// Access security subfields: (length of type and data, type, data).
inline constexpr std::uint8_t kSecurityProfile = 0x00;
inline constexpr std::uint8_t kSecurityPassword = 0x01;
inline constexpr std::uint8_t kSecurityUserId = 0x02;

// FMH-7
inline constexpr std::size_t kSense = 2;  // 4
inline constexpr std::size_t kFlags = 6;  // 1: choice::kFmh7ErrorLogFollows
inline constexpr std::size_t kFmh7Size = 7;
}  // namespace fmh

enum class SyncLevel : std::uint8_t { kNone = 0, kConfirm = 1, kSyncpt = 2 };

struct SecuritySubfield {
  std::uint8_t type = 0;
  Bytes value;  // EBCDIC as sent
  bool operator==(const SecuritySubfield&) const = default;
};

struct Fmh5 {
  bool concatenated = false;
  std::uint16_t command = fmh::kAttach;
  std::uint8_t security = 0;
  std::uint8_t resource_type = fmh::kMapped;
  std::uint8_t fixed_reserved = 0;
  std::uint8_t sync_level = 0;     // bits 0-1 of its byte: SyncLevel, 3 as read
  std::uint8_t sync_reserved = 0;  // bits 2-7 of that byte
  Bytes fixed_extra;               // a fixed part longer than three bytes
  std::string tp_name;
  // How many of the three fields after the TP name (access security, LUW identifier,
  // conversation correlator) are sent; the encoder sends more when a later one is not empty.
  std::uint8_t fields_after_tp = 1;
  std::vector<SecuritySubfield> access_security;
  Bytes luw_id;      // after its length byte
  Bytes correlator;  // after its length byte
  Bytes extra;       // fields after the correlator (the FMH-5 goes on), as read

  std::optional<std::string> security_text(std::uint8_t subfield_type) const;
  bool operator==(const Fmh5&) const = default;
};

struct Fmh7 {
  bool concatenated = false;
  std::uint32_t sense = 0;
  std::uint8_t flags = 0;
  Bytes extra;  // bytes of a longer header, as read
  bool operator==(const Fmh7&) const = default;
};

// The type of the FM header at the front of an RU, or nullopt when the RU is too short.
std::optional<std::uint8_t> fmh_type(ByteView ru);

// Empty when the header, a field or a subfield does not fit its length byte, or the TP name
// is empty or longer than 64 bytes.
Bytes encode_fmh5(const Fmh5& attach);
Bytes encode_fmh7(const Fmh7& error);

Decoded<Fmh5> decode_fmh5(ByteView ru);
Decoded<Fmh7> decode_fmh7(ByteView ru);

}  // namespace tavrin::sna
