// Runs the SNA fuzz targets' bodies over files, without libFuzzer: the seed corpus under ctest
// (sna.fuzz_corpus), or a crash input saved by the fuzzer in a normal build.
//
//   sna_fuzz_corpus [--link PATH]... [--nlp PATH]... [--session PATH]... [--ru PATH]...
//
// A PATH is a file or a folder of files (corpus_runner.h).
#include "corpus_runner.h"
#include "oracle.h"

int main(int argc, char** argv) {
  return tavrin::test::run_corpus("sna_fuzz_corpus",
                                  {{"--link", tavrin_fuzz_sna_link},
                                   {"--nlp", tavrin_fuzz_sna_nlp},
                                   {"--session", tavrin_fuzz_sna_session},
                                   {"--ru", tavrin_fuzz_sna_ru}},
                                  argc, argv);
}
