// libFuzzer target for the SNA network decoders: every input is a UI frame's information
// field as a partner could send it, read as an NLP (NHDR, THDR) and its RTP segments.
// Built with -DTAVRIN_FUZZ=ON under clang; the normal build links the same body into the corpus
// driver (corpus_driver.cpp), which defines TAVRIN_FUZZ_CORPUS_DRIVER.
#include <cstdio>
#include <cstdlib>

#include "oracle.h"

int tavrin_fuzz_sna_nlp(const std::uint8_t* data, std::size_t size) {
  const auto finding = tavrin::sna::oracle::check_nlp({data, size});
  if (finding.verdict == tavrin::sna::oracle::Verdict::kBroken) {
    std::fprintf(stderr, "sna nlp decoder: %s\n", finding.reason);
    std::abort();
  }
  return 0;
}

#ifndef TAVRIN_FUZZ_CORPUS_DRIVER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavrin_fuzz_sna_nlp(data, size);
}
#endif
