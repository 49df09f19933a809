// The numbers of the APX.MSG catalogue, shared by PULLDOC (the requester) and its file server.
// The texts live in pulldoc/APX.txt, bound into both programs (tavrin_bind_messages) and compiled
// to build/bin/APX.MSG; DosGetMessage fetches them by these numbers.
#pragma once

#include <cstdint>

namespace pulldoc::apx {

inline constexpr char kFileName[] = "APX.MSG";

inline constexpr std::uint16_t kServerProgram = 1;      // "APPC Sample Server Program."
inline constexpr std::uint16_t kRequesterProgram = 2;   // "APPC Sample Requester Program."
inline constexpr std::uint16_t kFunctionComplete = 3;   // "APPC Sample Program Function Complete."
inline constexpr std::uint16_t kServerOsError = 4;      // %1: a Zolvane return code
inline constexpr std::uint16_t kServerVerbError = 5;    // %1 verb, %2 primary, %3 secondary
inline constexpr std::uint16_t kNewLine = 6;
inline constexpr std::uint16_t kBytesSent = 7;
inline constexpr std::uint16_t kBytesReceived = 8;
inline constexpr std::uint16_t kServerLoggedError = 9;
inline constexpr std::uint16_t kPrimaryRc = 10;
inline constexpr std::uint16_t kSecondaryRc = 11;
inline constexpr std::uint16_t kOsError = 12;
inline constexpr std::uint16_t kUnableToOpen = 13;
inline constexpr std::uint16_t kFileNotFound = 14;
inline constexpr std::uint16_t kUnexpectedData = 15;
inline constexpr std::uint16_t kDataNotComplete = 16;
inline constexpr std::uint16_t kNoPermissionToSend = 17;
inline constexpr std::uint16_t kVerbOpcode = 18;
inline constexpr std::uint16_t kSenseData = 19;

// Texts are fetched into a buffer of this many bytes (one more holds the closing zero byte).
inline constexpr std::uint16_t kTextBufferSize = 100;

}  // namespace pulldoc::apx
