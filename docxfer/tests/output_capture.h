// What the code under test writes on standard output and standard error (the suite's shared
// capture).
#pragma once

#include "captured_output.h"

namespace docxfer_test {

using tavrin::test::capture_output;
using tavrin::test::Output;

}  // namespace docxfer_test
