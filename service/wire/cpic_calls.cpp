/*
 * Looks up CPI-C call names in the catalogue and checks at build time that their numbers stay
 * below the service calls'.
 */
#include "cpic_calls.h"

#include "wire/service_calls.h"

namespace tavrin::wire {

static_assert(static_cast<std::uint16_t>(CpicCall::kLast) < kFirstServiceCall,
              "the CPI-C calls' numbers run into the service calls'");

std::string_view cpic_call_name(std::uint16_t call) {
  const catalogue::Call* row = catalogue::find_call(call);
  return row != nullptr ? row->name : std::string_view("?");
}

}  // namespace tavrin::wire
