/*
 * Classes each configured working folder as inside or outside the runtime folder, creates it in
 * the way that suits its place, then copies the seed files in if it is new or empty.
 */
#include "working_folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "log/node_log.h"

namespace tavrin::node {

void prepare_working_folders(const config::NodeConfig& node, const PrivateFolder& runtime) {
  namespace fs = std::filesystem;
  for (const auto& tp : node.tps) {
    if (tp.directory.empty()) continue;
    std::error_code ec;
    // Compares the paths as text only: under /run/n, /run/n/tp1 gives tp1 (inside) and /srv/tp1
    // gives a path starting with .. (outside).
    const fs::path relative = fs::path(tp.directory).lexically_relative(runtime.path());
    const bool in_runtime = !relative.empty() && *relative.begin() != "..";
    struct stat info{};
    // Taken before anything is created, so a folder made below still counts as new.
    const bool existed = ::lstat(tp.directory.c_str(), &info) == 0;
    if (in_runtime) {
      PrivateFolder folder;
      std::string error;
      if (!open_private_folder(&runtime, tp.directory, folder, error)) {
        log_warning("working folder of " + tp.name + ": " + error);
        continue;
      }
    } else if (!existed) {
      fs::create_directories(tp.directory, ec);
      if (ec) {
        log_warning("cannot create " + tp.directory + ": " + ec.message());
        continue;
      }
    }
    // A folder left empty (by a start whose seed folder was missing, say) is seeded as a new one.
    const bool empty = fs::is_directory(tp.directory, ec) && fs::is_empty(tp.directory, ec);
    // A path that exists but is not a folder also counts as not empty and is left alone.
    if (existed && !empty) continue;
    if (!tp.seed.empty()) {
      fs::copy(tp.seed, tp.directory, fs::copy_options::recursive | fs::copy_options::skip_existing,
               ec);
      if (ec) log_warning("cannot seed " + tp.directory + " from " + tp.seed + ": " + ec.message());
    }
  }
}

}  // namespace tavrin::node
