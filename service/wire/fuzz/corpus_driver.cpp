// Runs the wire fuzz targets' bodies over files, without libFuzzer: the seed corpus under ctest
// (wire.fuzz_corpus), or a crash input saved by the fuzzer in a normal build.
//
//   wire_fuzz_corpus [--link PATH]... [--local PATH]...
//
// A PATH is a file or a folder of files (corpus_runner.h).
#include "corpus_runner.h"
#include "decoder_oracle.h"

int main(int argc, char** argv) {
  return tavrin::test::run_corpus(
      "wire_fuzz_corpus",
      {{"--link", tavrin_fuzz_link_decoder}, {"--local", tavrin_fuzz_local_decoder}}, argc, argv);
}
