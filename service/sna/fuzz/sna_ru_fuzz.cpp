// libFuzzer target for the SNA RU decoders: every input is an RU as a partner could send it,
// offered to each decoder (BIND, UNBIND, negative response, LUSTAT, SIGNAL, IPM, FMH-5, FMH-7,
// CNOS, GDS variables, logical records, Route Setup).
// Built with -DTAVRIN_FUZZ=ON under clang; the normal build links the same body into the corpus
// driver (corpus_driver.cpp), which defines TAVRIN_FUZZ_CORPUS_DRIVER.
#include <cstdio>
#include <cstdlib>

#include "oracle.h"

int tavrin_fuzz_sna_ru(const std::uint8_t* data, std::size_t size) {
  const auto finding = tavrin::sna::oracle::check_ru({data, size});
  if (finding.verdict == tavrin::sna::oracle::Verdict::kBroken) {
    std::fprintf(stderr, "sna ru decoder: %s\n", finding.reason);
    std::abort();
  }
  return 0;
}

#ifndef TAVRIN_FUZZ_CORPUS_DRIVER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavrin_fuzz_sna_ru(data, size);
}
#endif
