// The network file: every node of a network, their LUs, partners, modes, transaction programs,
// side information, links and management key, as read from TOML.
//
// load_network_config reads and checks the whole file; a bad file gives an error naming the file,
// the line and the reason, and no configuration. Paths in the file are resolved here: relative
// paths are taken from the network file's folder, and ${TAVRIN_RUNTIME_DIR}, ${CONFIG_DIR} and
// ${NODE} are expanded. Names are kept in ASCII as written (upper-cased where SNA names are
// upper case: network ID, LU names, mode names, TP names are compared as written).
//
// The config/ folder reads and checks the network file and nothing else: it opens no socket or
// state and depends on no other part of the node.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hpr/hpr_settings.h"
#include "names/fq_lu_name.h"
#include "timings.h"

namespace tavrin::config {

struct LocalLu {
  std::string alias;    // 1-8 characters, ASCII, case sensitive
  std::string name;     // LU name without the network ID, 1-8 characters
  bool is_default = false;
};

struct PartnerLu {
  std::string alias;    // 1-8 characters, case sensitive
  FqLuName fq_name;
  std::string node;     // the node that owns it (given or found from the nodes' LUs)
  // Whether this node lets the partner change the session limits between the two LUs (CNOS
  // from the partner's node); false: such a change is refused.
  bool accepts_cnos = true;
};

struct Mode {
  std::string name;            // e.g. "#INTER"
  std::uint32_t session_limit = 8;
  std::uint32_t max_ru_size = 32768;
  std::uint32_t pacing_window = 8;
};

enum class TpStart { kAttach, kQueue };

struct TpDefinition {
  std::string name;                             // the TP name as partners allocate to it
  TpStart start = TpStart::kAttach;
  std::string command;                          // absolute path after loading (kAttach only)
  std::vector<std::string> arguments;
  std::string directory;                        // working directory, absolute; empty: state dir
  std::string seed;                             // folder whose files seed `directory` when it is new
  std::map<std::string, std::string> environment;
  std::uint32_t queue_timeout_seconds = 60;     // how long an incoming conversation waits
  // conversation_security = "required": an incoming conversation is taken only with a user of
  // the node, verified by its password or vouched for by the allocating node (SAME).
  bool security_required = false;
};

// A user conversation security can name (`[[nodes.NAME.users]]`): the password itself is never
// in the file, only its hash (config/user_password.h).
struct NodeUser {
  std::string name;           // 1-10 characters, as programs give it to CMSCSU
  std::string password_hash;  // "pbkdf2-sha256:..."
};

struct SideInfoEntry {
  std::string sym_dest_name;  // 1-8 characters
  std::string partner_lu;     // "NETID.LUNAME" (or a partner alias)
  std::string mode;
  std::string tp_name;
};

// How much of what grows in normal use a node keeps ([nodes.NAME.retention]).
struct Retention {
  std::uint32_t tp_runs = 10000;                     // recorded runs of started TPs, the newest
  std::uint32_t message_log = 100000;                // message-log entries, the newest
  std::uint64_t tp_log_size = 10 * 1024 * 1024;      // a TP log this large is rotated when a run
                                                     // starts
  std::uint32_t tp_log_files = 5;                    // rotated TP logs kept (tp-NAME.log.1, ...)
  std::uint64_t node_log_size = 10 * 1024 * 1024;    // the node log is rotated at this size
  std::uint32_t node_log_files = 5;                  // rotated node logs kept (NODE.log.1, ...)
};

struct NodeConfig {
  std::string name;           // the node's name, as TAVRIN_NODE names it
  std::string network_id;
  std::string state_dir;      // absolute; default ${TAVRIN_RUNTIME_DIR}/state/${NODE}
  bool attach_manager_started = true;
  std::string management_key_hash;  // "sha256:<64 hex digits>", or empty: no key set
  std::string display_level = "new";  // "new" (52-byte DISPLAY and the second verb) or "old"
                                      // (44-byte DISPLAY only)
  // How many event loops the node runs its work on: 0 when the file does not say, for the
  // processors the node may use, at most kMostThreads (daemon/event_loops.h decides).
  std::uint32_t threads = 0;
  static constexpr std::uint32_t kMostThreads = 16;
  std::vector<LocalLu> lus;
  std::vector<PartnerLu> partners;
  std::vector<Mode> modes;
  std::vector<TpDefinition> tps;
  std::vector<SideInfoEntry> side_info;
  Retention retention;
  Timings timings;  // [nodes.NAME.timings]: how long the node waits for what
  std::vector<NodeUser> users;

  const LocalLu* default_lu() const;
  const LocalLu* find_lu_by_alias(const std::string& alias) const;
  const LocalLu* find_lu_by_name(std::string_view lu_name) const;
  // The local LU this fully qualified name names: one of this node's network, or nullptr.
  const LocalLu* find_lu_by_fq_name(const FqLuName& fq_name) const;
  // The fully qualified name of a local LU of this node (empty when lu_name is not an LU name).
  FqLuName fq_name_of(std::string_view lu_name) const;
  const PartnerLu* find_partner_by_alias(const std::string& alias) const;
  const PartnerLu* find_partner_by_fq_name(const FqLuName& fq_name) const;
  const Mode* find_mode(const std::string& name) const;
  const TpDefinition* find_tp(const std::string& name) const;
  const NodeUser* find_user(const std::string& name) const;
};

struct LinkEnd {
  std::string node;
  // host:port this node listens on; on an hpr-ip link the node's IPv4 address alone, its ports
  // in first_port
  std::string address;
  std::uint16_t first_port = 0;  // hpr-ip: the first of the node's five UDP ports
};

struct LinkConfig {
  std::string name;         // 1-8 characters
  LinkEnd first;
  LinkEnd second;
  std::string secret_file;  // absolute path of a file holding the link's secret (mode 0600)
  bool encrypted = false;
  // Each node sends a keepalive on the link when it sent nothing for `keepalive`, and takes the
  // link for dead when it heard nothing for `dead_after` (longer than `keepalive`).
  std::chrono::milliseconds keepalive{5000};
  std::chrono::milliseconds dead_after{15000};
  // kind = "x25": the link is also an X.25 physical link of the node's X.25 adapter, named
  // x25_name (1-8 characters) in DISPLAY section 8 and in the physical-link verbs, with the kind
  // byte x25_kind (0 leased, 1 answer, 2 call-out). Such a link is not reconnected by the node
  // after it fails: the physical-link verbs bring it back.
  bool x25 = false;
  std::string x25_name;
  std::uint8_t x25_kind = 0;
  // kind = "hpr-ip": the link speaks SNA over UDP (LDLC, RTP, LU 6.2 sessions on FID5) instead
  // of the node's own protocol over TCP; it has no secret, no TLS and no keepalive of its own.
  // hpr holds its SAP, largest BTU and timers; its endpoints are those of first and second
  // (hpr.local and hpr.partner are left at their defaults: each node takes its own end).
  bool hpr_ip = false;
  hpr::LinkSettings hpr;
};

struct NetworkConfig {
  std::string file;  // the network file as given
  std::string network_id;
  std::vector<NodeConfig> nodes;
  std::vector<LinkConfig> links;

  const NodeConfig* find_node(const std::string& name) const;
  // The node whose local LUs include this fully qualified name, or nullptr.
  const NodeConfig* owner_of(const FqLuName& fq_lu_name) const;
};

struct ConfigError {
  std::string message;  // "<file>:<line>: <reason>" (line 0 when the reason has no one line)
};

// Reads a network file. On success returns true and fills config; else fills error.
bool load_network_config(const std::string& path, NetworkConfig& config, ConfigError& error);

}  // namespace tavrin::config
