// The by-reference CPI-C call form: integers are 4 bytes, most significant first. Each call
// answers 0 when it reached the node and 1 when no node was there. One function per call of the
// catalogue, each as cpic_forms.h performs its parameter list.

#include "cpic_forms.h"
#include "tavrin/cpic/by_reference.h"

namespace cpic::by_reference {

#define TAVRIN_BY_REFERENCE_CALL(NAME, Shape, ...) \
  TAVRIN_CLIENT_CALL(tavrin::cpic_form::ByReference, NAME, Shape)
TAVRIN_CPIC_CALLS(TAVRIN_BY_REFERENCE_CALL)
#undef TAVRIN_BY_REFERENCE_CALL

}  // namespace cpic::by_reference
