// Runs the session mapper's fuzz target body over files, without libFuzzer: the seed corpus
// under ctest (hpr.fuzz_corpus), or a crash input saved by the fuzzer in a normal build.
//
//   hpr_fuzz_corpus [--session-mapper PATH]...
//
// A PATH is a file or a folder of files (corpus_runner.h).
#include <cstddef>
#include <cstdint>

#include "corpus_runner.h"

int tavrin_fuzz_hpr_session_mapper(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  return tavrin::test::run_corpus("hpr_fuzz_corpus",
                                  {{"--session-mapper", tavrin_fuzz_hpr_session_mapper}}, argc,
                                  argv);
}
