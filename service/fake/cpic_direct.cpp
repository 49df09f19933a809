// The direct CPI-C call form of the fake: integers are CM_INT32 in host order. One function per
// call of the catalogue, each as cpic_calls.h answers its parameter list.

#include "cpic_calls.h"
#include "tavrin/cpic/direct.h"

namespace cpic::direct {

#define TAVRIN_FAKE_DIRECT_CALL(NAME, Shape, ...) \
  TAVRIN_FAKE_CALL(tavrin::cpic_form::Direct, NAME, Shape)
TAVRIN_CPIC_CALLS(TAVRIN_FAKE_DIRECT_CALL)
#undef TAVRIN_FAKE_DIRECT_CALL

}  // namespace cpic::direct
