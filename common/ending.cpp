/*
 * Folds a run's ending code into one byte that keeps failures non-zero.
 */
#include "common/ending.h"

namespace common {

int exit_status(long code) {
  const int low_bits = static_cast<int>(code & 0xFF);
  return low_bits == 0 && code != 0 ? 0xFF : low_bits;
}

}  // namespace common
