// The report line acctchk shows for one order record: 95 characters, columns counted from 0.
// Every column the table does not name is a blank.
#pragma once

#include <cstddef>

namespace orders::report_line {
inline constexpr std::size_t kSize = 95;
inline constexpr std::size_t kCustomerNumber = 1;   // 4, as the record holds it
inline constexpr std::size_t kCustomerName = 8;     // 20: the first 20 of the record's 25
inline constexpr std::size_t kCustomerNameWidth = 20;
inline constexpr std::size_t kCreditLimit = 33;     // 11, edited amount
inline constexpr std::size_t kRemainingCredit = 49; // 11, edited amount
inline constexpr std::size_t kWarning = 65;         // 25, the warning or blanks
inline constexpr char kWarningText[] = "**CREDIT LIMIT EXCEEDED**";
inline constexpr std::size_t kWarningWidth = sizeof(kWarningText) - 1;
static_assert(kWarningWidth == 25);
}  // namespace orders::report_line
