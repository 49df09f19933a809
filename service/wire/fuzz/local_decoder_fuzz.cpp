// libFuzzer target for the local decoders: every input is a payload as a program (or, for the
// reply kinds, a node) could send it on a node's local socket, offered to each decoder. Built with
// -DTAVRIN_FUZZ=ON under clang; the normal build links the same body into the corpus driver
// (corpus_driver.cpp), which defines TAVRIN_FUZZ_CORPUS_DRIVER.
#include <cstdio>
#include <cstdlib>

#include "decoder_oracle.h"

int tavrin_fuzz_local_decoder(const std::uint8_t* data, std::size_t size) {
  const auto finding = tavrin::wire::oracle::check_local_payload({data, size});
  if (finding.verdict == tavrin::wire::oracle::Verdict::kBroken) {
    std::fprintf(stderr, "local decoder: %s\n", finding.reason);
    std::abort();
  }
  return 0;
}

#ifndef TAVRIN_FUZZ_CORPUS_DRIVER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavrin_fuzz_local_decoder(data, size);
}
#endif
