// Standard output of the code under test, as text (the suite's shared capture).
#pragma once

#include "captured_output.h"

namespace common_test {

using tavrin::test::capture_stdout;
using tavrin::test::StdoutFile;

}  // namespace common_test
