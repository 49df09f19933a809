/*
 * Serves a single definition, built on the first call and shared by later ones, whose command is
 * placed in the folder of the running executable.
 */
#include "builtin_tps.h"

#include <filesystem>
#include <system_error>

#include "tavrin/echo_tp.h"

namespace tavrin::node {

const config::TpDefinition* builtin_tp(const std::string& tp_name) {
  static const config::TpDefinition echo = [] {
    config::TpDefinition definition;
    definition.name = kEchoTpName;
    definition.start = config::TpStart::kAttach;
    std::error_code ec;
    // This overload reports a failed read through ec instead of throwing.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    definition.command = (self.parent_path() / kEchoProgram).string();
    return definition;
  }();
  return tp_name == echo.name ? &echo : nullptr;
}

}  // namespace tavrin::node
