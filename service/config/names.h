// The spelling rules of the names a network file gives. Each check only looks at the characters
// and the length; whether a name is unique or known is the loader's business.
//   alias        1-8 of A-Z a-z 0-9 $ # @, case sensitive (LU and partner aliases, node and link
//                names: node names also name socket files and state folders)
//   SNA name     1-8 of A-Z 0-9 $ # @ (LU names, network IDs, mode names, symbolic destination
//                names)
//   TP name      1-64 printable ASCII characters other than the blank and `/` (a TP's name also
//                names its log file, tp-NAME.log, in the node's state folder)
//   LU name, fully qualified   NETID.LUNAME, each part an SNA name (names/fq_lu_name.h keeps
//                these two rules; the checks here are theirs)
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin::config::names {

inline constexpr std::size_t kMaxNameLength = 8;
inline constexpr std::size_t kMaxTpNameLength = 64;

bool is_alias(std::string_view name);
bool is_sna_name(std::string_view name);
bool is_tp_name(std::string_view name);
bool is_fq_lu_name(std::string_view name);

// What each rule allows, for error messages.
inline constexpr std::string_view kAliasRule = "1-8 of A-Z a-z 0-9 $ # @";
inline constexpr std::string_view kSnaNameRule = "1-8 of A-Z 0-9 $ # @";
inline constexpr std::string_view kTpNameRule = "1-64 printable characters, no blank or /";
inline constexpr std::string_view kFqLuNameRule = "NETID.LUNAME, each 1-8 of A-Z 0-9 $ # @";

}  // namespace tavrin::config::names
