// The node's management key: how the 8 bytes the management verbs carry are made from what an
// operator types, how the network file keeps them (a SHA-256 hash, never the key), and the one
// check every verb that carries the key makes.
//
// This unit holds no key: it hashes what it is given and compares hashes. It opens nothing and
// logs nothing, so no key reaches a file or a log through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/network_config.h"

namespace tavrin::config {

inline constexpr std::size_t kManagementKeyWidth = 8;
using ManagementKey = std::array<std::uint8_t, kManagementKeyWidth>;

// The key as the verbs carry it: the first 8 characters of text, a-z upper-cased, blank-filled.
ManagementKey management_key_of(std::string_view text);
// "sha256:" and the 64 lower-case hex digits of SHA-256 over the 8 bytes, as the network file's
// management_key_hash gives it.
std::string management_key_hash(const ManagementKey& key);

// Whether a verb whose key field (8 bytes at field) holds these bytes may act on node: always
// when the node has no management key; else only when the bytes hash to the node's hash (8 zero
// bytes, no key, never do).
bool management_key_accepted(const NodeConfig& node, const std::uint8_t* field);

}  // namespace tavrin::config
