// Standard output and standard error of the code under test, as text (the suite's shared capture).
#pragma once

#include "captured_output.h"

namespace pulldoc_test {

using Streams = tavrin::test::Output;
using tavrin::test::file_text;

template <class Body>
Streams capture(Body body) {
  return tavrin::test::capture_output(body);
}

}  // namespace pulldoc_test
