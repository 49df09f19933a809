/*
 * Carries a verb block to an entry and turns the answer into codes, printed text and an Ending.
 * issue_verb goes through call_entry with APPC, and only a non-zero primary_rc goes on to
 * report_unexpected_code and the lookup in service_unusable_text. CallPointer instead ties a
 * registration to a scope, for areas that a block points at while its entry runs.
 */
#include "common/issue_verb.h"

#include <cstdio>

#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"

namespace common {
namespace {

// The explanation of a code that means the service cannot be used, or nullptr for any other.
const char* service_unusable_text(std::uint16_t primary_rc) {
  switch (primary_rc) {
    case tavrin::rc::kNotStarted:
      return "\tTavrin is not started\n";
    case tavrin::rc::kNotLoaded:
      return "\tEither the Tavrin is not started\n\tor APPC is not loaded.\n";
    case tavrin::rc::kAppcAbended:
      return "\tAPPC has ABENDED.\n";
    default:
      return nullptr;
  }
}

}  // namespace

VerbCodes call_entry(VerbEntry entry, std::uint8_t* block, std::size_t size) {
  if (size < tavrin::vcb::kHeaderSize) {  // no room for the codes: never passed on
    return VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kBadBlockLength};
  }
  const zolvane::FarPtr pointer = zolvane::far_ptr_to(block, size);
  if (pointer.is_null()) {
    // The entry never ran, so a block fresh from clear_vcb still holds zeros here; without these
    // stores read_codes would answer success.
    tavrin::put_be16(block + tavrin::vcb::kPrimaryRc, tavrin::rc::kParameterCheck);
    tavrin::put_be32(block + tavrin::vcb::kSecondaryRc, tavrin::rc::kBadPointer);
  } else {
    entry(pointer);
    zolvane::release_far_ptr(pointer);
  }
  return read_codes(block);
}

CallPointer::CallPointer(void* area, std::size_t size)
    : pointer_(zolvane::far_ptr_to(area, size)) {}

CallPointer::~CallPointer() {
  if (!pointer_.is_null()) zolvane::release_far_ptr(pointer_);
}

void report_unexpected_code(const char* verb_name, VerbCodes codes) {
  // 0xF012 with a secondary code of 0 prints as (F012 00000000).
  std::printf("Unexpected return code on %s verb (%04X %08lX).\n", verb_name,
              static_cast<unsigned>(codes.primary_rc),
              static_cast<unsigned long>(codes.secondary_rc));
}

IssuedVerb issue_verb(std::uint8_t* vcb, std::size_t size, const char* verb_name) {
  IssuedVerb issued{call_entry(APPC, vcb, size), kGoOn};
  if (issued.succeeded()) return issued;
  report_unexpected_code(verb_name, issued.codes);
  // Codes without a text leave ending at kGoOn, so callers must test succeeded() as well.
  if (const char* text = service_unusable_text(issued.codes.primary_rc)) {
    std::fputs(text, stdout);
    issued.ending = kExitServiceUnusable;
  }
  return issued;
}

}  // namespace common
