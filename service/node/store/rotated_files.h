// Rotation of a log file kept in a private folder: NAME becomes NAME.1, NAME.1 becomes NAME.2 and
// so on, and the files past the number kept are removed. Every step works on names in the
// folder's handle (unlinkat, renameat), so nothing outside the folder is touched and no symbolic
// link is followed.
//
// It neither opens the new file nor decides when to rotate: the node log and the TP logs each do
// that for their own file.
#pragma once

#include <cstdint>
#include <string>

#include "private_folder/private_folder.h"

namespace tavrin::node {

// The most rotated files a bound may keep.
inline constexpr std::uint32_t kMaxRotatedFiles = 1000;

// "NAME.N", the N-th rotated file of NAME (N from 1); NAME itself for 0.
std::string rotated_file_name(const std::string& name, std::uint32_t number);

// Rotates `name` (one component) in `folder`, keeping `kept` rotated files (0: the file is
// removed). A file that is missing is skipped. False and a reason when a rename or removal
// fails; what was done before then stays done.
bool rotate_file(const PrivateFolder& folder, const std::string& name, std::uint32_t kept,
                 std::string& error);

}  // namespace tavrin::node
