/*
 * Finds node sockets from the environment and the runtime folder, reading both anew on each call,
 * so the path and the chosen node follow the current settings.
 */
#include "local_endpoint.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrin::wire {

std::string runtime_dir() {
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv("TAVRIN_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    return std::string(xdg) + "/tavrin";
  }
  return "/tmp/tavrin-" + std::to_string(getuid());
}

std::string node_socket_path(const std::string& node) { return runtime_dir() + "/" + node + ".sock"; }

std::optional<std::string> current_node() {
  if (const char* node = std::getenv("TAVRIN_NODE"); node != nullptr && *node != '\0') {
    return std::string(node);
  }
  std::error_code ec;
  std::optional<std::string> found;
  // A folder that cannot be opened gives an empty loop through ec, so the result is no node rather
  // than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir(), ec)) {
    if (entry.path().extension() != ".sock") continue;
    if (found) return std::nullopt;  // more than one node: the user must choose
    found = entry.path().stem().string();
  }
  return found;
}

}  // namespace tavrin::wire
