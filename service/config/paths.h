// Variables and relative paths in a network file. ${TAVRIN_RUNTIME_DIR}, ${CONFIG_DIR} (the network
// file's folder) and ${NODE} (the node being read) are replaced by their values; any other ${...}
// is an error, and a '$' not followed by '{' is kept as it is. A path that is relative after
// expansion is taken from the network file's folder. Nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::config {

struct PathContext {
  std::string config_dir;   // absolute folder of the network file
  std::string runtime_dir;  // value of ${TAVRIN_RUNTIME_DIR}
  std::string node;         // value of ${NODE}; empty where no node is in scope (links)
};

// Replaces the variables of `text`. False and a reason for an unknown or unavailable variable.
bool expand_variables(std::string_view text, const PathContext& context, std::string& out,
                      std::string& reason);

// Expands `text` and makes it an absolute, lexically normal path without a trailing '/'.
// False and a reason for an empty path or a bad variable.
bool resolve_path(std::string_view text, const PathContext& context, std::string& out,
                  std::string& reason);

}  // namespace tavrin::config
