// libFuzzer target for the link decoder: every input is a link payload as a peer node could send
// it. Built with -DTAVRIN_FUZZ=ON under clang; the normal build links the same body into the
// corpus driver (corpus_driver.cpp), which defines TAVRIN_FUZZ_CORPUS_DRIVER.
#include <cstdio>
#include <cstdlib>

#include "decoder_oracle.h"

int tavrin_fuzz_link_decoder(const std::uint8_t* data, std::size_t size) {
  const auto finding = tavrin::wire::oracle::check_link_payload({data, size});
  if (finding.verdict == tavrin::wire::oracle::Verdict::kBroken) {
    std::fprintf(stderr, "link decoder: %s\n", finding.reason);
    std::abort();
  }
  return 0;
}

#ifndef TAVRIN_FUZZ_CORPUS_DRIVER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavrin_fuzz_link_decoder(data, size);
}
#endif
