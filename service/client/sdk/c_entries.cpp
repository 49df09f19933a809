// The C entries of tavrin/appc.h: the three verb entries and far pointers to a program's own
// buffers, each handing on to the client's C++ entry of the same job. The verbs themselves are
// the client's (appc_entries.cpp); this file only changes the types at the C boundary.

#include "tavrin/entries.h"
#include "zolvane/far_ptr.h"

#include "tavrin/appc.h"

namespace {

zolvane::FarPtr from_c(TAVRIN_FAR_PTR pointer) { return {pointer.offset, pointer.selector}; }
TAVRIN_FAR_PTR to_c(zolvane::FarPtr pointer) { return {pointer.offset, pointer.selector}; }

}  // namespace

extern "C" {

void APPC(TAVRIN_FAR_PTR verb_control_block) { ::APPC(from_c(verb_control_block)); }
void ACSSVC(TAVRIN_FAR_PTR verb_control_block) { ::ACSSVC(from_c(verb_control_block)); }
void ACSMGT(TAVRIN_FAR_PTR verb_control_block) { ::ACSMGT(from_c(verb_control_block)); }

TAVRIN_FAR_PTR tavrin_far_ptr(void* buffer, size_t size) {
  if (buffer == nullptr) return {0, 0};
  return to_c(zolvane::far_ptr_to(buffer, size));
}

void tavrin_release_far_ptr(TAVRIN_FAR_PTR pointer) { zolvane::release_far_ptr(from_c(pointer)); }

}  // extern "C"
