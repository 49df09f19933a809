// The CPI-C calls in their direct form: every parameter by address, integers 32-bit in host order,
// return_code last. Each call completes before it returns; its results are in the out parameters.
// conversation_ID is 8 bytes; names are fixed-width character fields as each call gives them.
//
// The calls are the catalogue's (tavrin/catalogue.h), each declared here from its row: CMSEND
// takes the parameter list of its shape, TAVRIN_CPIC_PARAMS_Send, where the row names what a set
// or extract call's generic value, text and text_length are (CMSCT's value is conversation_type).
#pragma once

#include "tavrin/catalogue.h"
#include "tavrin/cpic/values.h"

namespace cpic::direct {

#define TAVRIN_DIRECT_DECLARATION(NAME, Shape, ...) void NAME(TAVRIN_CPIC_PARAMS_##Shape(CM_INT32));
TAVRIN_CPIC_CALLS(TAVRIN_DIRECT_DECLARATION)
#undef TAVRIN_DIRECT_DECLARATION

}  // namespace cpic::direct
