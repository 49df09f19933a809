// The result of a verb or call inside the engine, before it is told in APPC or CPI-C terms.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin::node {

enum class Outcome : std::uint8_t {
  kOk,
  kParameterCheck,       // detail: the secondary code
  kStateCheck,           // detail: the secondary code
  kAllocationRefused,    // detail: the SNA sense code
  kAllocFailureNoRetry,
  kAllocFailureRetry,
  kDeallocNormal,
  kDeallocAbendProgram,
  kDeallocAbendService,
  kDeallocAbendTimer,
  kProgramErrorNoTrunc,
  kProgramErrorPurging,
  kProgramErrorTrunc,    // the partner's send error cut a basic logical record short
  kResourceFailureRetry,
  kResourceFailureNoRetry,
  kUnsuccessful,         // an immediate receive found nothing it could complete
};

struct Result {
  Outcome outcome = Outcome::kOk;
  std::uint32_t detail = 0;

  bool ok() const { return outcome == Outcome::kOk; }
  static Result okay() { return {}; }
  static Result parameter_check(std::uint32_t secondary) {
    return {Outcome::kParameterCheck, secondary};
  }
  static Result state_check(std::uint32_t secondary) { return {Outcome::kStateCheck, secondary}; }
};

enum class DataKind : std::uint8_t { kNone, kComplete, kIncomplete, kBuffer };
enum class StatusKind : std::uint8_t { kNone, kSend, kConfirm, kConfirmSend, kConfirmDealloc };

struct ReceiveResult {
  Result result;
  std::vector<std::uint8_t> data;
  DataKind data_kind = DataKind::kNone;
  StatusKind status = StatusKind::kNone;
  bool request_to_send = false;
};

}  // namespace tavrin::node
