// The small request and response units of an LU 6.2 session: UNBIND, a negative response's
// sense data, the DFC requests LUSTAT, SIGNAL, RTR and BIS, and the isolated pacing message.
// BIND is bind.h's; FM headers, GDS variables and CNOS have their own units.
//
// Each decoder reads a whole RU and refuses what is short, long or of another request code.
// Which RU an RH and its first byte announce, and what a session does with it, is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sna/bytes.h"
#include "sna/choices.h"

namespace tavrin::sna {

namespace ru {
inline constexpr std::uint8_t kBind = 0x31;
inline constexpr std::uint8_t kUnbind = 0x32;
inline constexpr std::uint8_t kLustat = 0x04;
inline constexpr std::uint8_t kBis = 0x70;
inline constexpr std::uint8_t kRtr = choice::kRtrRequestCode;
inline constexpr std::uint8_t kSignal = choice::kSignalRequestCode;

// UNBIND
inline constexpr std::size_t kUnbindCode = 0;  // 1
inline constexpr std::size_t kUnbindType = 1;  // 1
inline constexpr std::size_t kUnbindData = 2;  // var: sense data after choice::kUnbindTypeWithSense
inline constexpr std::uint8_t kUnbindNormal = 0x01;
inline constexpr std::uint8_t kUnbindBindForthcoming = 0x02;
inline constexpr std::uint8_t kUnbindInvalidParameters = 0x06;
inline constexpr std::uint8_t kUnbindRouteInoperative = 0x07;
inline constexpr std::uint8_t kUnbindRouteExtensionInoperative = 0x08;
inline constexpr std::uint8_t kUnbindSetupFailure = 0x0A;
inline constexpr std::uint8_t kUnbindLuFailure = 0x0C;
inline constexpr std::uint8_t kUnbindCleanup = 0x0F;
inline constexpr std::uint8_t kUnbindSessionFailure = 0xFE;

// A negative response: sense data, then up to three bytes of the request it answers.
inline constexpr std::size_t kSense = 0;  // 4
inline constexpr std::size_t kSenseWidth = 4;
inline constexpr std::size_t kRequestPrefix = 4;
inline constexpr std::size_t kMaxRequestPrefix = 3;

// LUSTAT: code, status value, status extension.
inline constexpr std::size_t kLustatStatus = 1;     // 2
inline constexpr std::size_t kLustatExtension = 3;  // 2
inline constexpr std::size_t kLustatSize = 5;
inline constexpr std::uint16_t kLustatNoOp = 0x0006;
inline constexpr std::uint16_t kLustatQueueEmpty = 0x0007;

// SIGNAL: code, signal value.
inline constexpr std::size_t kSignalValue = 1;  // 4
inline constexpr std::size_t kSignalSize = 5;
inline constexpr std::uint32_t kSignalRequestToSend = 0x00010000;

// Isolated pacing message.
inline constexpr std::size_t kIpmType = 0;    // 1: bits 0-1
inline constexpr std::size_t kIpmWindow = 1;  // 2: bit 0 reset window, bits 1-15 next size
inline constexpr std::size_t kIpmSize = 3;
inline constexpr std::uint8_t kIpmTypeMask = 0xC0;
inline constexpr unsigned kIpmTypeShift = 6;
inline constexpr std::uint16_t kIpmResetWindow = 0x8000;
inline constexpr std::uint16_t kIpmWindowMask = 0x7FFF;
}  // namespace ru

struct Unbind {
  std::uint8_t type = ru::kUnbindNormal;
  Bytes data;  // what follows the type
  // The sense data of a type choice::kUnbindTypeWithSense that carries four bytes or more.
  std::optional<std::uint32_t> sense() const;
  bool operator==(const Unbind&) const = default;
};
Unbind unbind_with_sense(std::uint32_t sense);

struct NegativeResponse {
  std::uint32_t sense = 0;
  Bytes request;  // the first bytes of the request, 0-3
  bool operator==(const NegativeResponse&) const = default;
};

struct Lustat {
  std::uint16_t status = ru::kLustatNoOp;
  std::uint16_t extension = 0;
  bool operator==(const Lustat&) const = default;
};

struct Signal {
  std::uint32_t value = ru::kSignalRequestToSend;
  bool operator==(const Signal&) const = default;
};

enum class IpmType : std::uint8_t { kSolicited = 0, kUnsolicited = 1, kResetAcknowledgement = 2 };

struct Ipm {
  IpmType type = IpmType::kSolicited;
  std::uint8_t reserved = 0;  // bits 2-7 of byte 0
  bool reset_window = false;
  std::uint16_t next_window = 0;  // 0-32767; 0: stop sending
  bool operator==(const Ipm&) const = default;
};

Bytes encode_unbind(const Unbind& unbind);
Bytes encode_negative_response(const NegativeResponse& response);
Bytes encode_lustat(const Lustat& lustat);
Bytes encode_signal(const Signal& signal);
Bytes encode_ipm(const Ipm& ipm);

Decoded<Unbind> decode_unbind(ByteView ru);
Decoded<NegativeResponse> decode_negative_response(ByteView ru);
Decoded<Lustat> decode_lustat(ByteView ru);
Decoded<Signal> decode_signal(ByteView ru);
// Refuses type 3, which no IPM has.
Decoded<Ipm> decode_ipm(ByteView ru);

}  // namespace tavrin::sna
