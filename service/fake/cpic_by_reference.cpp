// The by-reference CPI-C call form of the fake: every integer 4 bytes, most significant byte first;
// each call returns the scripted function result (0 by default). One function per call of the
// catalogue, each as cpic_calls.h answers its parameter list.

#include "cpic_calls.h"
#include "tavrin/cpic/by_reference.h"

namespace cpic::by_reference {

#define TAVRIN_FAKE_BY_REFERENCE_CALL(NAME, Shape, ...) \
  TAVRIN_FAKE_CALL(tavrin::cpic_form::ByReference, NAME, Shape)
TAVRIN_CPIC_CALLS(TAVRIN_FAKE_BY_REFERENCE_CALL)
#undef TAVRIN_FAKE_BY_REFERENCE_CALL

}  // namespace cpic::by_reference
