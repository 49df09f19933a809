// The two records that travel between ordentry and acctchk, as byte layouts: the order record
// (48 bytes, sent as a 52-byte order message with 4 blanks after it) and the results record (25
// bytes of blank-padded text). Both travel as the bytes the programs hold; neither side converts
// them. Amounts are 9-character signed decimal texts (credit_arithmetic.h reads and writes them).
#pragma once

#include <cstddef>

namespace orders::order_record {
inline constexpr std::size_t kSize = 48;
inline constexpr std::size_t kCustomerNumber = 0;   // 4 digit characters
inline constexpr std::size_t kCustomerNumberWidth = 4;
inline constexpr std::size_t kCustomerName = 4;     // 25 characters, blank-padded
inline constexpr std::size_t kCustomerNameWidth = 25;
inline constexpr std::size_t kAmount = 29;          // 9-character signed decimal, hundredths
inline constexpr std::size_t kCreditLimit = 38;     // same form as the amount
inline constexpr std::size_t kAmountWidth = 9;
inline constexpr std::size_t kCreditFlag = 47;      // 1 digit character; '0': limit exceeded
inline constexpr unsigned char kLimitExceeded = '0';
}  // namespace orders::order_record

namespace orders::order_message {
// The order record followed by 4 blanks.
inline constexpr std::size_t kSize = 52;
inline constexpr std::size_t kFill = 48;  // 4 blanks
inline constexpr std::size_t kFillWidth = 4;
}  // namespace orders::order_message

namespace orders::results_record {
inline constexpr std::size_t kSize = 25;
// What acctchk always answers: the text and 4 blanks.
inline constexpr char kText[] = "CREDIT RECORD UPDATED    ";
static_assert(sizeof(kText) - 1 == kSize);
}  // namespace orders::results_record
