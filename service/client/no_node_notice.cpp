#include "no_node_notice.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"

namespace tavrin::client {
namespace {

constexpr const char* kSocketSuffix = ".sock";

int g_held = 0;  // NoNodeNoticeHeld alive; the entries run on one thread at a time

// The nodes whose socket in the runtime folder takes a connection, in name order. A socket left
// behind by a node that died takes none. Connecting and closing again costs the node nothing: a
// connection that says no hello is dropped without a word.
std::vector<std::string> answering_nodes() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(wire::runtime_dir(), ec)) {
    if (entry.path().extension() != kSocketSuffix) continue;
    const std::string name = entry.path().stem().string();
    const int fd = wire::connect_node_socket(name);
    if (fd < 0) continue;
    ::close(fd);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string running_list(const std::vector<std::string>& running) {
  if (running.empty()) return "none";
  std::string list;
  for (const auto& name : running) list += (list.empty() ? "" : " ") + name;
  return list;
}

}  // namespace

std::optional<std::string> no_node_line(const std::optional<std::string>& wanted,
                                        const std::string& runtime_dir,
                                        const std::vector<std::string>& running) {
  const std::string tail = " in " + runtime_dir + " (running: " + running_list(running) + ")";
  if (wanted) {
    if (std::find(running.begin(), running.end(), *wanted) != running.end()) return std::nullopt;
    return "tavrin: no node " + *wanted + tail;
  }
  if (running.empty()) return "tavrin: no node" + tail;
  if (running.size() > 1) return "tavrin: TAVRIN_NODE is not set and several nodes run" + tail;
  return std::nullopt;
}

NoNodeNoticeHeld::NoNodeNoticeHeld() { ++g_held; }
NoNodeNoticeHeld::~NoNodeNoticeHeld() { --g_held; }

void notice_no_node() {
  static bool told = false;
  if (told || g_held > 0) return;
  told = true;
  std::optional<std::string> wanted;
  if (const char* node = std::getenv("TAVRIN_NODE"); node != nullptr && *node != '\0') {
    wanted = node;
  }
  const auto line = no_node_line(wanted, wire::runtime_dir(), answering_nodes());
  if (line) std::fprintf(stderr, "%s\n", line->c_str());
}

}  // namespace tavrin::client
