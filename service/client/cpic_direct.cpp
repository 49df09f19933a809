// The direct CPI-C call form: integers are CM_INT32 in host order. One function per call of the
// catalogue, each as cpic_forms.h performs its parameter list.

#include "cpic_forms.h"
#include "tavrin/cpic/direct.h"

namespace cpic::direct {

#define TAVRIN_DIRECT_CALL(NAME, Shape, ...) \
  TAVRIN_CLIENT_CALL(tavrin::cpic_form::Direct, NAME, Shape)
TAVRIN_CPIC_CALLS(TAVRIN_DIRECT_CALL)
#undef TAVRIN_DIRECT_CALL

}  // namespace cpic::direct
