// The calls the fake answers with CallAnswer, and the out parameters an answer may name for each:
// every CPI-C call of the catalogue (tavrin/catalogue.h), its out parameters following from its
// parameter list, and the remote query entries and the X.25 event wait. A script that names
// another call or out parameter is a problem found when it is scripted.
#pragma once

#include <string_view>
#include <vector>

namespace fake::detail {

struct CallShape {
  std::string_view name;
  std::vector<std::string_view> outs;  // out parameters other than return_code
};

// nullptr for a call the fake does not know.
const CallShape* find_call_shape(std::string_view name);

}  // namespace fake::detail
