// The CPI-C calls in their by-reference form: every parameter by address, every integer 4 bytes
// with the most significant byte first, return_code last. Each call completes before it returns.
// The 16-bit result is 0 when the call reached the service and 1 when it could not (then
// return_code also says CM_PRODUCT_SPECIFIC_ERROR); programs may hand it to their end.
//
// The calls are the catalogue's (tavrin/catalogue.h), each declared here from its row as in
// tavrin/cpic/direct.h, with an integer of 4 bytes (unsigned char[4]) for each CM_INT32.
#pragma once

#include <cstdint>

#include "tavrin/catalogue.h"
#include "tavrin/cpic/values.h"

namespace cpic::by_reference {

#define TAVRIN_BY_REFERENCE_DECLARATION(NAME, Shape, ...) \
  std::uint16_t NAME(TAVRIN_CPIC_PARAMS_##Shape(unsigned char));
TAVRIN_CPIC_CALLS(TAVRIN_BY_REFERENCE_DECLARATION)
#undef TAVRIN_BY_REFERENCE_DECLARATION

}  // namespace cpic::by_reference
