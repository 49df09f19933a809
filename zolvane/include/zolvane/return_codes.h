// The return codes of the Zolvane calls, as the Zolvane system numbers them. Every Dos*, Vio* and
// Kbd* call returns one of these as its result (0 is success); callers test it right after the
// call. This header holds the numbers only; each call's header says which ones it can return.
#pragma once

#include <cstdint>

namespace zolvane {

inline constexpr std::uint16_t kNoError = 0;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;        // a directory of the path does not exist
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kNotEnoughMemory = 8;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kInvalidParameter = 87;
inline constexpr std::uint16_t kBrokenPipe = 109;
inline constexpr std::uint16_t kOpenFailed = 110;        // the open action said fail in this case
inline constexpr std::uint16_t kDiskFull = 112;
inline constexpr std::uint16_t kFilenameTooLong = 206;

// DosGetMessage and the message queries.
inline constexpr std::uint16_t kMessageTooLong = 316;         // text cut to the buffer, still returned
inline constexpr std::uint16_t kMessageNotFound = 317;        // the file has no such number
inline constexpr std::uint16_t kMessageFileUnreadable = 318;  // found but cannot be read
inline constexpr std::uint16_t kMessageFileCorrupt = 319;     // not a message file, or truncated
inline constexpr std::uint16_t kTooManyInserts = 320;         // insert count above 9

// VioPopUp, VioEndPopUp, KbdCharIn.
inline constexpr std::uint16_t kNoPopUpPossible = 405;  // no controlling terminal (or it went away);
                                                        // VioEndPopUp with no pop-up up
inline constexpr std::uint16_t kPopUpAlreadyUp = 406;   // VioPopUp while this process has one up
inline constexpr std::uint16_t kInvalidVioHandle = 436;
inline constexpr std::uint16_t kInvalidKbdHandle = 439;

}  // namespace zolvane
