// A run of blanks, as the order records and the programs' lines hold them.
#pragma once

#include <cstddef>
#include <string>

namespace orders::test {

inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace orders::test
