#include "common/issue_verb.h"

#include <cstdio>

#include "end_program.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"

namespace common {

void report_unexpected_code(const char* verb_name, VerbCodes codes) {
  std::printf("Unexpected return code on %s verb (%04X %08lX).\n", verb_name,
              static_cast<unsigned>(codes.primary_rc),
              static_cast<unsigned long>(codes.secondary_rc));
}

std::uint16_t issue_verb(std::uint8_t* vcb, std::size_t size, const char* verb_name) {
  if (size < tavrin::vcb::kHeaderSize) {  // no room for the codes: never passed on
    report_unexpected_code(verb_name, VerbCodes{tavrin::rc::kParameterCheck,
                                                tavrin::rc::kBadBlockLength});
    return tavrin::rc::kParameterCheck;
  }

  // The block's far pointer stays registered after the call: registering the same block again
  // gives the same selector, and a pointer the caller may hold to it stays good.
  const zolvane::FarPtr pointer = zolvane::far_ptr_to(vcb, size);
  if (pointer.is_null()) {
    tavrin::put_be16(vcb + tavrin::vcb::kPrimaryRc, tavrin::rc::kParameterCheck);
    tavrin::put_be32(vcb + tavrin::vcb::kSecondaryRc, tavrin::rc::kBadPointer);
  } else {
    APPC(pointer);
  }

  const VerbCodes codes = read_codes(vcb);
  if (codes.primary_rc == tavrin::rc::kOk) return codes.primary_rc;
  report_unexpected_code(verb_name, codes);
  switch (codes.primary_rc) {
    case tavrin::rc::kNotStarted:
      std::printf("\tTavrin is not started\n");
      detail::end_program(1);
    case tavrin::rc::kNotLoaded:
      std::printf("\tEither the Tavrin is not started\n");
      std::printf("\tor APPC is not loaded.\n");
      detail::end_program(1);
    case tavrin::rc::kAppcAbended:
      std::printf("\tAPPC has ABENDED.\n");
      detail::end_program(1);
    default:
      return codes.primary_rc;
  }
}

}  // namespace common
