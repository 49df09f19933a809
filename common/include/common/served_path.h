// The one rule by which the file servers (DOCVAULT, FileServer) decide which file a requester's
// name stands for: files are served from under a root folder only. The root is the folder that
// TAVRIN_SERVE_ROOT names (set in the transaction program's definition, `environment`), else the
// program's working folder. A relative name is taken from the root; an absolute name is taken as
// it is; either is served when its canonical form (symbolic links followed, "." and ".." removed)
// lies in the root, and refused when it lies anywhere else. The servers answer a refused name
// exactly as a name of a missing file.
//
// A name whose last components do not exist is judged by the part that does: it is served (and
// its open then fails as for any missing file) when that part lies in the root and the rest holds
// no "..". The check is made on the names as they are when the request arrives; a local user who
// may change the folders under the root while a file is opened is not guarded against.
//
// This unit only computes paths; it opens nothing and holds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

inline constexpr char kServeRootVariable[] = "TAVRIN_SERVE_ROOT";

// The canonical root for a setting: the folder it names, relative to the working folder, or the
// working folder itself when the setting is null or empty. Empty when the folder cannot be
// resolved; then nothing is served.
std::string serve_root(const char* setting);

// The path to open for a requested name under the canonical root: the canonical form of the
// name, or nothing when it resolves outside the root (or the root is empty). An empty name is
// answered as it is: it names no file, and opening it fails as it always does.
std::optional<std::string> served_path(const std::string& root, std::string_view requested);

}  // namespace common
