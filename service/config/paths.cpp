/*
 * Replaces the ${...} variables in configured text and, for paths, anchors a relative result at
 * the folder in context.config_dir and normalises it.
 */
#include "paths.h"

#include <filesystem>

#include "config/table_reader.h"

namespace tavrin::config {

// On failure out may hold a partly expanded text. A $ without a following brace is copied as it
// stands.
bool expand_variables(std::string_view text, const PathContext& context, std::string& out,
                      std::string& reason) {
  out.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t dollar = text.find("${", at);
    if (dollar == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, dollar - at));
    const std::size_t close = text.find('}', dollar + 2);
    if (close == std::string_view::npos) {
      reason = "unterminated variable in " + quote(text);
      return false;
    }
    const std::string_view name = text.substr(dollar + 2, close - dollar - 2);
    if (name == "TAVRIN_RUNTIME_DIR") {
      out.append(context.runtime_dir);
    } else if (name == "CONFIG_DIR") {
      out.append(context.config_dir);
    } else if (name == "NODE" && !context.node.empty()) {
      out.append(context.node);
    } else if (name == "NODE") {
      reason = "${NODE} has no value here (it names a node only inside a node's entries)";
      return false;
    } else {
      reason = "unknown variable ${" + shown(name) +
               "} (known: ${TAVRIN_RUNTIME_DIR}, ${CONFIG_DIR}, ${NODE})";
      return false;
    }
    // The scan continues in the original text, so a value that was inserted is not expanded a
    // second time.
    at = close + 1;
  }
  return true;
}

bool resolve_path(std::string_view text, const PathContext& context, std::string& out,
                  std::string& reason) {
  if (text.empty()) {
    reason = "a path must not be empty";
    return false;
  }
  std::string expanded;
  if (!expand_variables(text, context, expanded, reason)) return false;
  // Variables with empty values can leave nothing, which would otherwise be joined into the config
  // folder itself.
  if (expanded.empty()) {
    reason = quote(text) + " is an empty path";
    return false;
  }
  std::filesystem::path path(expanded);
  if (path.is_relative()) path = std::filesystem::path(context.config_dir) / path;
  path = path.lexically_normal();
  // Normalising keeps a trailing slash, which shows as a missing file name: /srv/x/ becomes
  // /srv/x, while the root stays as it is.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  out = path.string();
  return true;
}

}  // namespace tavrin::config
