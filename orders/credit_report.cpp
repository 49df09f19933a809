/*
 * Turns the amounts of an order record from signed text into digit arrays, subtracts them, and
 * lays the result out for printing. The remaining credit travels between
 * compute_remaining_credit() and build_report_line() as signed text, so both go through the same
 * reader. Reading and subtracting both end by clearing the sign of a zero, which keeps a negative
 * zero out of later steps.
 */
#include "credit_report.h"

#include <algorithm>
#include <cstring>

#include "order_records.h"
#include "report_line.h"

namespace orders {
namespace {

// Index 8, the one place whose byte carries the sign as well as a digit.
constexpr std::size_t kLast = kDecimalDigits - 1;

bool is_zero(const SignedDecimal& value) {
  return std::all_of(value.digits.begin(), value.digits.end(), [](std::uint8_t d) { return d == 0; });
}

SignedDecimal zero_is_positive(SignedDecimal value) {
  if (is_zero(value)) value.negative = false;
  return value;
}

}  // namespace

// For example, "00007245" followed by 0x70 reads as -72450, that is -724.50.
SignedDecimal read_signed_decimal(const unsigned char* text) {
  SignedDecimal value;
  for (std::size_t i = 0; i < kLast; ++i) {
    value.digits[i] = (text[i] >= '0' && text[i] <= '9') ? static_cast<std::uint8_t>(text[i] - '0') : 0;
  }
  const unsigned char last = text[kLast];
  if (last >= '0' && last <= '9') {
    value.digits[kLast] = static_cast<std::uint8_t>(last - '0');
  } else if (last >= '0' + kNegativeMark && last <= '9' + kNegativeMark) {
    value.digits[kLast] = static_cast<std::uint8_t>(last - '0' - kNegativeMark);
    value.negative = true;
  }
  return zero_is_positive(value);
}

void write_signed_decimal(const SignedDecimal& value, unsigned char* text) {
  for (std::size_t i = 0; i < kDecimalDigits; ++i) {
    text[i] = static_cast<unsigned char>('0' + value.digits[i]);
  }
  // The mark goes on after the loop has written a plain digit: a last '5' (0x35) becomes 0x75. The
  // zero test covers a caller that passes a zero with negative set.
  if (value.negative && !is_zero(value)) text[kLast] = static_cast<unsigned char>(text[kLast] + kNegativeMark);
}

// Works on magnitudes and settles the sign separately: 000500000 minus 000427550 gives 000072450
// with no final borrow, so the limit's sign stands.
SignedDecimal subtract_amount(const SignedDecimal& credit_limit, const SignedDecimal& amount) {
  SignedDecimal result = credit_limit;
  if (credit_limit.negative == amount.negative) {
    int borrow = 0;
    for (std::size_t i = kDecimalDigits; i-- > 0;) {
      int d = credit_limit.digits[i] - amount.digits[i] - borrow;
      borrow = d < 0 ? 1 : 0;
      result.digits[i] = static_cast<std::uint8_t>(d + 10 * borrow);
    }
    // A borrow left over means the amount has the larger magnitude. 100 minus 250 leaves
    // 999999850, which becomes 150 with the sign turned negative; -100 minus -250 ends as +150.
    if (borrow != 0) {
      // Ten's complement: 10^9 minus the result, the magnitude of the difference.
      int carry = 0;
      for (std::size_t i = kDecimalDigits; i-- > 0;) {
        int d = 0 - result.digits[i] - carry;
        carry = d < 0 ? 1 : 0;
        result.digits[i] = static_cast<std::uint8_t>(d + 10 * carry);
      }
      result.negative = !result.negative;
    }
  } else {
    int carry = 0;
    for (std::size_t i = kDecimalDigits; i-- > 0;) {
      int d = credit_limit.digits[i] + amount.digits[i] + carry;
      carry = d >= 10 ? 1 : 0;
      result.digits[i] = static_cast<std::uint8_t>(d - 10 * carry);
    }
  }
  // A dropped carry can leave all zeros under a minus sign: -999999999 minus 1 gives 000000000,
  // which must come out positive.
  return zero_is_positive(result);
}

void compute_remaining_credit(const unsigned char* order_record, unsigned char* remaining_credit) {
  const SignedDecimal limit = read_signed_decimal(order_record + order_record::kCreditLimit);
  const SignedDecimal amount = read_signed_decimal(order_record + order_record::kAmount);
  write_signed_decimal(subtract_amount(limit, amount), remaining_credit);
}

// 000072450 becomes four blanks, "724.50" and a closing blank; zero becomes six blanks, "0.00" and
// a blank.
std::array<char, kEditedWidth> edit_amount(const SignedDecimal& value) {
  std::array<char, kEditedWidth> edited{};
  bool leading = true;
  for (std::size_t i = 0; i < 6; ++i) {
    // Once a nonzero digit is seen, later zeros are kept, so 100000 in the first six places prints
    // in full.
    if (value.digits[i] != 0) leading = false;
    edited[i] = leading ? ' ' : static_cast<char>('0' + value.digits[i]);
  }
  edited[6] = static_cast<char>('0' + value.digits[6]);
  edited[7] = '.';
  edited[8] = static_cast<char>('0' + value.digits[7]);
  edited[9] = static_cast<char>('0' + value.digits[8]);
  edited[10] = value.negative && !is_zero(value) ? '-' : ' ';
  return edited;
}

void build_report_line(const unsigned char* order_record, const unsigned char* remaining_credit,
                       unsigned char* line) {
  namespace col = report_line;
  // Blanks the gaps between columns and also the warning column, which is written only when the
  // flag asks for it.
  std::memset(line, ' ', col::kSize);
  std::memcpy(line + col::kCustomerNumber, order_record + order_record::kCustomerNumber,
              order_record::kCustomerNumberWidth);
  std::memcpy(line + col::kCustomerName, order_record + order_record::kCustomerName,
              col::kCustomerNameWidth);
  const auto limit = edit_amount(read_signed_decimal(order_record + order_record::kCreditLimit));
  std::memcpy(line + col::kCreditLimit, limit.data(), limit.size());
  const auto remaining = edit_amount(read_signed_decimal(remaining_credit));
  std::memcpy(line + col::kRemainingCredit, remaining.data(), remaining.size());
  // The warning follows the flag byte in the partner's order, not the sign of the computed
  // remaining credit.
  if (order_record[order_record::kCreditFlag] == order_record::kLimitExceeded) {
    std::memcpy(line + col::kWarning, col::kWarningText, col::kWarningWidth);
  }
}

}  // namespace orders
