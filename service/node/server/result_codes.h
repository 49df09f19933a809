// How an engine result is told to a program: APPC primary and secondary codes, or a CPI-C
// return code.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/outcome.h"

namespace tavrin::node {

struct AppcCodes {
  std::uint16_t primary = 0;
  std::uint32_t secondary = 0;
};

AppcCodes appc_codes(const Result& result);
std::int32_t cpic_return_code(const Result& result);

}  // namespace tavrin::node
