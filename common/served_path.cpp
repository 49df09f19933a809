// The served-path rule (served_path.h): canonical forms by realpath, the longest part of a name
// that exists resolved and the rest appended as it is.
#include "common/served_path.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace common {
namespace {

std::optional<std::string> canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool lies_in(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  return parts;
}

std::string joined(const std::string& start, const std::vector<std::string>& parts,
                   std::size_t from, std::size_t to) {
  std::string path = start;
  for (std::size_t i = from; i < to; ++i) {
    if (path.empty() || path.back() != '/') path += '/';
    path += parts[i];
  }
  return path;
}

}  // namespace

std::string serve_root(const char* setting) {
  const std::string folder = setting != nullptr && *setting != '\0' ? setting : ".";
  return canonical(folder).value_or(std::string());
}

std::optional<std::string> served_path(const std::string& root, std::string_view requested) {
  if (root.empty()) return std::nullopt;
  if (requested.empty()) return std::string();
  const std::string start = requested.front() == '/' ? "/" : root;
  const std::vector<std::string> parts = components(requested);
  const bool folder_asked = requested.back() == '/';

  // The longest leading part that resolves; what follows it does not exist (or cannot be looked
  // into), so it is only ever appended, never resolved.
  for (std::size_t existing = parts.size() + 1; existing-- > 0;) {
    std::optional<std::string> resolved = canonical(joined(start, parts, 0, existing));
    if (!resolved) continue;
    if (!lies_in(root, *resolved)) return std::nullopt;
    for (std::size_t i = existing; i < parts.size(); ++i) {
      if (parts[i] == "..") return std::nullopt;
    }
    std::string path = joined(*resolved, parts, existing, parts.size());
    if (folder_asked && path.back() != '/') path += '/';
    return path;
  }
  return std::nullopt;
}

}  // namespace common
