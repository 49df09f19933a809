// The passwords of a node's users (conversation security): how the network file keeps them, as
// a salted, slow hash and never the password, how an operator makes that hash, and the one check
// an incoming conversation's user ID and password get.
//
// A hash is written "pbkdf2-sha256:<iterations>:<salt, 32 hex digits>:<64 hex digits>", the
// PBKDF2-HMAC-SHA-256 of the password's bytes as the program gave them (case counts).
//
// This unit keeps no password: it hashes what it is given and compares in constant time. It
// opens nothing and logs nothing, so no password reaches a file or a log through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/network_config.h"

namespace tavrin::config {

inline constexpr std::uint32_t kPasswordHashIterations = 100000;

// A new hash of password with a fresh random salt; empty when no random salt could be had.
std::string user_password_hash(std::string_view password,
                               std::uint32_t iterations = kPasswordHashIterations);

// Whether text is a hash in the form above (the network file's check).
bool is_user_password_hash(std::string_view text);

// Whether password is the one hash was made from.
bool user_password_matches(std::string_view hash, std::string_view password);

// Whether the node defines user_id and password is that user's.
bool user_password_accepted(const NodeConfig& node, std::string_view user_id,
                            std::string_view password);

}  // namespace tavrin::config
