// acctchk's work on one order record: the remaining credit (credit limit minus amount) in 9-digit
// decimal arithmetic, the edited form of an amount, and the report line. Pure functions on the
// caller's fields; nothing here talks to the service or writes output.
//
// Signed decimal text (amount, credit limit, remaining credit): 9 characters, the last two
// hundredths. The last byte carries the sign: a digit '0'..'9' (0x30-0x39) is positive, the same
// code plus 0x40 (0x70-0x79) negative. Zero is always positive.
//
// Bytes that are not digits, which only a partner's bad record or a record that never came (the
// order record then holds blanks) can bring, read as the digit 0: in the first eight places any
// byte other than '0'..'9'; in the last place any byte other than 0x30-0x39 and 0x70-0x79, which
// then also counts as positive. So a blank or damaged amount reads as zero and the report line
// always holds digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orders {

inline constexpr std::size_t kDecimalDigits = 9;
inline constexpr std::size_t kEditedWidth = 11;
inline constexpr unsigned char kNegativeMark = 0x40;  // added to the last digit of a negative value

struct SignedDecimal {
  std::array<std::uint8_t, kDecimalDigits> digits{};  // 0..9 each, most significant first
  bool negative = false;                              // never set with all digits zero
};

// Reads 9 bytes of signed decimal text (the non-digit rule above).
SignedDecimal read_signed_decimal(const unsigned char* text);
// Writes 9 bytes of signed decimal text.
void write_signed_decimal(const SignedDecimal& value, unsigned char* text);

// credit_limit - amount with 9 digits: same signs subtract digit by digit with borrow, a borrow
// out of the first digit turns the result into its ten's complement with the sign reversed;
// different signs add with carry, keep the limit's sign and drop a carry out of the first digit.
SignedDecimal subtract_amount(const SignedDecimal& credit_limit, const SignedDecimal& amount);

// The remaining credit of a 48-byte order record, as 9 bytes of signed decimal text.
void compute_remaining_credit(const unsigned char* order_record, unsigned char* remaining_credit);

// 11 characters: the first six digits with leading zeros blanked, the seventh always, ".", the
// eighth and ninth, then "-" for a negative value or a blank.
std::array<char, kEditedWidth> edit_amount(const SignedDecimal& value);

// The 95-character report line of a 48-byte order record and its 9-byte remaining credit.
void build_report_line(const unsigned char* order_record, const unsigned char* remaining_credit,
                       unsigned char* line);

}  // namespace orders
