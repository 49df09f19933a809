// Runs the fuzz targets' bodies over files, without libFuzzer: the seed corpus under ctest
// (wire.fuzz_corpus, link_peer.fuzz_corpus), or a crash input saved by the fuzzer in a normal
// build.
//
//   wire_fuzz_corpus [--link PATH]... [--local PATH]...
//   link_peer_fuzz_corpus [--link PATH]... [--local PATH]... [--peer PATH]...
//                                             (built with TAVRIN_FUZZ_WITH_PEER)
//
// A PATH is a file or a folder of files (corpus_runner.h).
#include "corpus_runner.h"
#include "decoder_oracle.h"

#ifdef TAVRIN_FUZZ_WITH_PEER
int tavrin_fuzz_link_peer(const std::uint8_t* data, std::size_t size);
#endif

int main(int argc, char** argv) {
#ifdef TAVRIN_FUZZ_WITH_PEER
  return tavrin::test::run_corpus("link_peer_fuzz_corpus",
                                  {{"--link", tavrin_fuzz_link_decoder},
                                   {"--local", tavrin_fuzz_local_decoder},
                                   {"--peer", tavrin_fuzz_link_peer}},
                                  argc, argv);
#else
  return tavrin::test::run_corpus(
      "wire_fuzz_corpus",
      {{"--link", tavrin_fuzz_link_decoder}, {"--local", tavrin_fuzz_local_decoder}}, argc, argv);
#endif
}
