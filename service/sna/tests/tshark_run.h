// What the tests that decode a capture with tshark share: finding tshark on PATH, and running it
// (or any program) through the project's one spawn path to take its standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::sna::testing {

// The path of tshark found on PATH; empty when there is none (the decode tests then skip).
std::string find_tshark();

// Runs args[0] with args (no shell, no PATH search) and returns its standard output, or nullopt
// when it could not start or did not exit with 0. Its standard error goes to /dev/null.
std::optional<std::string> output_of(const std::vector<std::string>& args);

}  // namespace tavrin::sna::testing
