// Runs the benchmarks named on the command line twice: once as the machine is, then again while a
// CpuLoad keeps every processor busy. before_loaded is called between the passes (to point the
// figures the benchmarks record at the loaded set); each pass reports to its own reporter, since
// the benchmark library's default one does not outlive a pass.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "cpu_load.h"

namespace tavrin::bench {

inline void run_idle_and_loaded(benchmark::BenchmarkReporter& idle,
                                benchmark::BenchmarkReporter& loaded,
                                const std::function<void()>& before_loaded = {}) {
  std::printf("idle\n");
  benchmark::RunSpecifiedBenchmarks(&idle);
  CpuLoad load;
  std::printf("\nloaded: %d busy processes\n", load.processes());
  if (before_loaded) before_loaded();
  benchmark::RunSpecifiedBenchmarks(&loaded);
}

}  // namespace tavrin::bench
