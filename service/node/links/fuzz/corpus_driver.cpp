// Runs the link peer target's body over files, without libFuzzer: the seed corpus under ctest
// (link_peer.fuzz_corpus), or a crash input saved by the fuzzer in a normal build.
//
//   link_peer_fuzz_corpus [--peer PATH]...
//
// A PATH is a file or a folder of files (corpus_runner.h).
#include <cstddef>
#include <cstdint>

#include "corpus_runner.h"

int tavrin_fuzz_link_peer(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  return tavrin::test::run_corpus("link_peer_fuzz_corpus", {{"--peer", tavrin_fuzz_link_peer}},
                                  argc, argv);
}
