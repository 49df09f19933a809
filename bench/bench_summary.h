// One row of the table `./run bench` prints at its end: a figure, what it measured idle and under
// a CPU load of one busy process per processor, and its target. A row is printed at once and,
// when TAVRIN_BENCH_SUMMARY names a file, appended to it as four tab-separated fields for the
// table. Text only; the benchmarks compute the figures.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrin::bench {

// A ratio or figure with two decimals; "-" when it was not measured (negative).
inline std::string figure_text(double value, const char* unit = "") {
  if (value < 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%s", value, unit);
  return text;
}

inline void add_summary_row(const std::string& figure, const std::string& idle,
                            const std::string& loaded, const std::string& target) {
  std::printf("%-44s idle %-14s loaded %-14s target %s\n", figure.c_str(), idle.c_str(),
              loaded.c_str(), target.c_str());
  const char* path = std::getenv("TAVRIN_BENCH_SUMMARY");
  if (path == nullptr || *path == '\0') return;
  if (FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, "%s\t%s\t%s\t%s\n", figure.c_str(), idle.c_str(), loaded.c_str(),
                 target.c_str());
    std::fclose(out);
  }
}

}  // namespace tavrin::bench
