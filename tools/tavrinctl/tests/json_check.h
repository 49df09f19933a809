// What tavrinctl's end-to-end tests use to check a --json form: the JSON text written into the
// network's runtime folder and a Python expression over it (d is the parsed object), so that a
// check reads as the schema page states it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_network.h"

namespace tavrin::test {

// True when the check passes (the JSON parses and the expression, an assert, holds).
inline bool json_check(const TestNetwork& net, const std::string& json, const std::string& check) {
  const std::string path = net.runtime_dir() + "/out.json";
  std::ofstream(path) << json;
  const std::string command =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); " + check + "' " + path;
  return std::system(command.c_str()) == 0;
}

}  // namespace tavrin::test
