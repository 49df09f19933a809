/*
 * Reads one node's table of the network file into a NodeConfig, checking spelling, ranges and
 * duplicates on the way. read_node is the entry: it settles the node's name and scalar keys, then
 * runs one reader for each list of sub-tables. A list reader builds each entry in a local object
 * and appends it to the node only once its checks have passed, so a refused entry is not appended.
 * Errors go through the TableReader with the line of the offending key, and the false result
 * travels straight back up to the caller. NodeLines collects line numbers next to the data, for
 * messages about entries already read.
 */
#include <algorithm>
#include <map>

#include "names.h"
#include "user_password.h"
#include "sections.h"

namespace tavrin::config {
namespace {

using NameRule = bool (*)(std::string_view);

// Where each name of one kind was first seen, to refuse a second one.
using Seen = std::map<std::string, std::uint32_t>;

bool unique(TableReader& table, std::string_view key, Seen& seen, const std::string& value,
            const std::string& what) {
  const auto [first, inserted] = seen.emplace(value, table.line_of(key));
  if (inserted) return true;
  return table.fail_at(key, what + " " + quote(value) + " is already defined at line " +
                                std::to_string(first->second));
}

// Reads a name and checks its spelling. `what` is "an LU name", "a mode name", ...
bool name_field(TableReader& table, std::string_view key, NameRule rule, std::string_view rule_text,
                const std::string& what, std::string& out, bool required = true) {
  if (!table.string(key, out, required)) return false;
  // An absent optional key passes without the rule being applied, so a default the caller put into
  // out beforehand is kept and not checked here.
  if (!table.has(key) || rule(out)) return true;
  return table.fail_at(key, quote(out) + " is not " + what + " (" + std::string(rule_text) + ")");
}

// Relative paths and variables are settled while the key is still at hand, so a reason from
// resolve_path is reported at the line of that key.
bool path_field(TableReader& table, std::string_view key, const PathContext& context,
                std::string& out, bool required = false) {
  std::string raw;
  if (!table.string(key, raw, required)) return false;
  // Without this return, an absent optional key would hand an empty string to resolve_path, which
  // refuses empty paths. A TP without a directory keeps its empty string instead.
  if (!table.has(key)) return true;
  std::string reason;
  if (!resolve_path(raw, context, out, reason)) return table.fail_at(key, reason);
  return true;
}

// The first character may be a letter or an underscore but not a digit: _X2 passes, 2X does not.
// The ranges are spelled out in ASCII, so the locale has no influence.
bool is_environment_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// True for empty text, since all_of finds nothing to object to; a caller that needs digits must
// check the length as well.
bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// After success exactly one LU of the node has is_default set, whether the file marked it or it is
// the node's sole LU.
bool read_lus(TableReader& node_table, NodeConfig& node, NodeLines& lines) {
  Seen aliases;
  Seen lu_names;
  std::vector<std::uint32_t> default_lines;
  const bool ok = node_table.tables("lus", [&](TableReader& table, std::size_t) {
    LocalLu lu;
    if (!table.only({"name", "alias", "default"}) || !table.string("name", lu.name, true)) {
      return false;
    }
    // Looked at ahead of the general spelling rule, so that a name such as NET.LU1 gets the
    // message about the network ID.
    if (lu.name.find('.') != std::string::npos) {
      return table.fail_at("name", quote(lu.name) +
                                       ": a local LU name is written without its network ID "
                                       "(the network ID comes from [network])");
    }
    if (!names::is_sna_name(lu.name)) {
      return table.fail_at(
          "name", quote(lu.name) + " is not an LU name (" + std::string(names::kSnaNameRule) + ")");
    }
    // Set before the alias key is read: an LU without an alias goes by its own name, and
    // name_field leaves that value in place.
    lu.alias = lu.name;
    if (!name_field(table, "alias", names::is_alias, names::kAliasRule, "an LU alias", lu.alias,
                    false)) {
      return false;
    }
    if (!table.boolean("default", lu.is_default)) return false;
    // A defaulted alias takes part in the duplicate check too: an LU named LUA without an alias
    // collides with another LU whose alias is LUA. No alias line exists in that case, so the line
    // of the name is used.
    if (!unique(table, table.has("alias") ? "alias" : "name", aliases, lu.alias, "LU alias") ||
        !unique(table, "name", lu_names, lu.name, "LU name")) {
      return false;
    }
    if (lu.is_default) default_lines.push_back(table.line_of("default"));
    // Appended together with the LU, so that entry i of lu_name is the line of node.lus[i]. A new
    // way out between the two appends would shift the later entries.
    lines.lu_name.push_back(table.line_of("name"));
    node.lus.push_back(std::move(lu));
    return true;
  });
  if (!ok) return false;
  if (node.lus.empty()) {
    return node_table.fail("a node needs at least one LU ([[" + node_table.path() + ".lus]])");
  }
  if (default_lines.size() > 1) {
    return node_table.sink().fail(default_lines[1], node_table.path() +
                                                        ": only one LU can be the default (the "
                                                        "first is at line " +
                                                        std::to_string(default_lines[0]) + ")");
  }
  // A sole LU becomes the default unasked, even when it says default = false, because only true
  // values are collected in default_lines. With two or more LUs the file has to choose.
  if (default_lines.empty()) {
    if (node.lus.size() > 1) {
      return node_table.fail("one of the node's LUs must be marked default = true");
    }
    node.lus.front().is_default = true;
  }
  return true;
}

// Declared ahead because read_partners and read_tps call it before its definition further down.
bool read_choice(TableReader& table, std::string_view key, std::string_view yes,
                 std::string_view no, bool& out);
bool read_users(TableReader& node_table, NodeConfig& node);

// Needs node.lus to be filled already, because each partner alias is compared with the local LU
// aliases. Run before read_lus, it would find no clash.
bool read_partners(TableReader& node_table, NodeConfig& node, NodeLines& lines) {
  Seen aliases;
  return node_table.tables("partners", [&](TableReader& table, std::size_t) {
    PartnerLu partner;
    std::string fq_name;
    bool accepts_cnos = true;
    if (!table.only({"alias", "name", "node", "cnos"}) ||
        !name_field(table, "alias", names::is_alias, names::kAliasRule, "a partner LU alias",
                    partner.alias) ||
        !name_field(table, "name", names::is_fq_lu_name, names::kFqLuNameRule,
                    "a fully qualified LU name", fq_name) ||
        !name_field(table, "node", names::is_alias, names::kAliasRule, "a node name", partner.node,
                    false) ||
        !unique(table, "alias", aliases, partner.alias, "partner LU alias") ||
        !read_choice(table, "cnos", "accept", "reject", accepts_cnos)) {
      return false;
    }
    // The text has passed is_fq_lu_name by now; the empty FqLuName is only the fallback should
    // parse return nothing.
    partner.fq_name = FqLuName::parse(fq_name).value_or(FqLuName());
    partner.accepts_cnos = accepts_cnos;
    // Local and partner aliases share one name space within a node, so an alias stands for one LU
    // at most. The Seen map above covers only the partners among themselves.
    if (const LocalLu* lu = node.find_lu_by_alias(partner.alias)) {
      return table.fail_at("alias", "partner LU alias " + quote(partner.alias) +
                                        " is also the alias of the local LU " + quote(lu->name));
    }
    lines.partner_name.push_back(table.line_of("name"));
    // A partner without a node key gets the line of its name here, so that partner_node has an
    // entry for each partner and stays in step with node.partners.
    lines.partner_node.push_back(table.line_of(table.has("node") ? "node" : "name"));
    node.partners.push_back(std::move(partner));
    return true;
  });
}

bool read_modes(TableReader& node_table, NodeConfig& node) {
  Seen mode_names;
  return node_table.tables("modes", [&](TableReader& table, std::size_t) {
    Mode mode;
    // The reader works on 64-bit integers, so the defaults of Mode are copied out first and
    // survive for keys that are absent. A mode with only a name ends up with 8, 32768 and 8.
    std::int64_t session_limit = mode.session_limit;
    std::int64_t max_ru_size = mode.max_ru_size;
    std::int64_t pacing_window = mode.pacing_window;
    if (!table.only({"name", "session_limit", "max_ru_size", "pacing_window"}) ||
        !name_field(table, "name", names::is_sna_name, names::kSnaNameRule, "a mode name",
                    mode.name) ||
        !table.integer("session_limit", 1, 32767, session_limit) ||
        !table.integer("max_ru_size", 8, 32768, max_ru_size) ||
        !table.integer("pacing_window", 1, 32767, pacing_window) ||
        !unique(table, "name", mode_names, mode.name, "mode")) {
      return false;
    }
    // The ranges above end at 32768, so narrowing to 32 bits loses nothing. Raising a bound past
    // the 32-bit range would break this.
    mode.session_limit = static_cast<std::uint32_t>(session_limit);
    mode.max_ru_size = static_cast<std::uint32_t>(max_ru_size);
    mode.pacing_window = static_cast<std::uint32_t>(pacing_window);
    node.modes.push_back(std::move(mode));
    return true;
  });
}

// The start key is optional: the preset "attach" goes through the same comparison as a written
// value.
bool read_start(TableReader& table, TpDefinition& tp) {
  std::string start = "attach";
  if (!table.string("start", start)) return false;
  if (start == "attach") {
    tp.start = TpStart::kAttach;
  } else if (start == "queue") {
    tp.start = TpStart::kQueue;
  } else {
    return table.fail_at("start", quote(start) + " is neither \"attach\" nor \"queue\"");
  }
  return true;
}

// Only the values are expanded; the names are map keys, which cannot be changed in place, and are
// just checked. An empty value is accepted, unlike an empty path.
bool read_environment(TableReader& table, const PathContext& context, TpDefinition& tp) {
  if (!table.string_table("environment", tp.environment)) return false;
  for (auto& [name, value] : tp.environment) {
    if (!is_environment_name(name)) {
      return table.fail_at("environment", quote(name) + " is not an environment variable name");
    }
    // A separate string is needed: expand_variables clears its output first, so passing value as
    // both input and output would wipe the text before it was read.
    std::string expanded;
    std::string reason;
    if (!expand_variables(value, context, expanded, reason)) {
      return table.fail_at("environment", name + ": " + reason);
    }
    value = std::move(expanded);
  }
  return true;
}

bool read_arguments(TableReader& table, const PathContext& context, TpDefinition& tp) {
  if (!table.string_array("arguments", tp.arguments)) return false;
  for (std::size_t i = 0; i < tp.arguments.size(); ++i) {
    std::string expanded;
    std::string reason;
    if (!expand_variables(tp.arguments[i], context, expanded, reason)) {
      // The index is passed along so that the error can point at the one argument that failed
      // instead of the whole array.
      return table.fail_at_element("arguments", i, reason);
    }
    tp.arguments[i] = std::move(expanded);
  }
  return true;
}

bool read_tps(TableReader& node_table, const PathContext& context, NodeConfig& node) {
  Seen tp_names;
  return node_table.tables("tps", [&](TableReader& table, std::size_t) {
    TpDefinition tp;
    std::int64_t queue_timeout = tp.queue_timeout_seconds;
    // read_start has to come before the command is read, because it settles tp.start, and only
    // kAttach makes the command required.
    if (!table.only({"name", "start", "command", "arguments", "directory", "seed", "environment",
                     "queue_timeout", "conversation_security"}) ||
        !read_choice(table, "conversation_security", "required", "none", tp.security_required) ||
        !name_field(table, "name", names::is_tp_name, names::kTpNameRule, "a TP name", tp.name) ||
        !read_start(table, tp) ||
        !path_field(table, "command", context, tp.command, tp.start == TpStart::kAttach) ||
        !read_arguments(table, context, tp) ||
        !path_field(table, "directory", context, tp.directory) ||
        !path_field(table, "seed", context, tp.seed) || !read_environment(table, context, tp) ||
        !table.integer("queue_timeout", 1, 86400, queue_timeout) ||
        !unique(table, "name", tp_names, tp.name, "TP")) {
      return false;
    }
    // The keys were already read above, so a queued TP with a malformed command is told about the
    // bad path first. queue_timeout is not in the list and is accepted for both kinds of start.
    if (tp.start == TpStart::kQueue) {
      // Nothing is started for a queued TP: a key that would only shape a started process is
      // refused rather than ignored.
      for (const char* key : {"command", "arguments", "directory", "seed", "environment"}) {
        if (table.has(key)) {
          return table.fail_at(key,
                               "only a TP with start = \"attach\" is started by the node; "
                               "remove this key or use start = \"attach\"");
        }
      }
    }
    tp.queue_timeout_seconds = static_cast<std::uint32_t>(queue_timeout);
    node.tps.push_back(std::move(tp));
    return true;
  });
}

bool read_side_info(TableReader& node_table, NodeConfig& node) {
  Seen sym_dest_names;
  return node_table.tables("side_info", [&](TableReader& table, std::size_t) {
    // Tested before only(), whose list does not contain this key, so that the writer of the file
    // learns the specific reason.
    if (table.has("password")) {
      return table.fail_at("password",
                           "side-information passwords are never written in a "
                           "network file");
    }
    SideInfoEntry entry;
    if (!table.only({"sym_dest_name", "partner_lu", "mode", "tp_name"}) ||
        !name_field(table, "sym_dest_name", names::is_sna_name, names::kSnaNameRule,
                    "a symbolic destination name", entry.sym_dest_name) ||
        !table.string("partner_lu", entry.partner_lu, true)) {
      return false;
    }
    // Either spelling will do, such as NET.LU1 or a plain alias. Only the form is tested: an alias
    // is not looked up among the node's partners here.
    if (!names::is_fq_lu_name(entry.partner_lu) && !names::is_alias(entry.partner_lu)) {
      return table.fail_at("partner_lu",
                           quote(entry.partner_lu) + " is neither a fully qualified LU name (" +
                               std::string(names::kFqLuNameRule) + ") nor an LU alias (" +
                               std::string(names::kAliasRule) + ")");
    }
    if (!name_field(table, "mode", names::is_sna_name, names::kSnaNameRule, "a mode name",
                    entry.mode) ||
        !name_field(table, "tp_name", names::is_tp_name, names::kTpNameRule, "a TP name",
                    entry.tp_name) ||
        !unique(table, "sym_dest_name", sym_dest_names, entry.sym_dest_name,
                "side-information entry")) {
      return false;
    }
    node.side_info.push_back(std::move(entry));
    return true;
  });
}

// Users of conversation security: a name and the hash of its password, never the password.
bool read_users(TableReader& node_table, NodeConfig& node) {
  Seen user_names;
  return node_table.tables("users", [&](TableReader& table, std::size_t) {
    if (table.has("password")) {
      return table.fail_at("password",
                           "a user's password is never written in a network file; give its "
                           "hash as password_hash (tavrinctl hash-password makes it)");
    }
    NodeUser user;
    if (!table.only({"name", "password_hash"}) || !table.string("name", user.name, true) ||
        !table.string("password_hash", user.password_hash, true)) {
      return false;
    }
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fail
    // the first comparison, as large ones the second.
    const bool printable = std::all_of(user.name.begin(), user.name.end(),
                                       [](char c) { return c > ' ' && c < 0x7F; });
    if (user.name.empty() || user.name.size() > 10 || !printable) {
      return table.fail_at("name", quote(user.name) +
                                       " is not a user name (1 to 10 printable characters, no "
                                       "blank)");
    }
    if (!is_user_password_hash(user.password_hash)) {
      return table.fail_at("password_hash",
                           "a password hash is written \"pbkdf2-sha256:<iterations>:<32 hex "
                           "digits>:<64 hex digits>\" (tavrinctl hash-password makes it)");
    }
    if (!unique(table, "name", user_names, user.name, "user")) return false;
    node.users.push_back(std::move(user));
    return true;
  });
}

// Maps a two-word choice to a bool. An absent key leaves out untouched, so the caller's initial
// value is the default. The comparison is exact: "Started" is refused where "started" is expected.
bool read_choice(TableReader& table, std::string_view key, std::string_view yes,
                 std::string_view no, bool& out) {
  std::string value;
  if (!table.string(key, value)) return false;
  if (!table.has(key)) return true;
  if (value != yes && value != no) {
    return table.fail_at(key, quote(value) + " is neither " + quote(yes) + " nor " + quote(no));
  }
  out = value == yes;
  return true;
}

// "new" or "old"; "current" and "older" are taken as the same two levels.
bool read_display_level(TableReader& table, NodeConfig& node) {
  std::string value;
  if (!table.string("display_level", value)) return false;
  if (!table.has("display_level")) return true;
  // The synonyms are folded here, so that code using display_level has to compare with two values
  // only.
  if (value == "new" || value == "current") {
    node.display_level = "new";
  } else if (value == "old" || value == "older") {
    node.display_level = "old";
  } else {
    return table.fail_at("display_level", quote(value) + " is neither \"new\" nor \"old\"");
  }
  return true;
}

bool read_management_key(TableReader& table, NodeConfig& node) {
  std::string hash;
  if (!table.string("management_key_hash", hash)) return false;
  if (!table.has("management_key_hash")) return true;
  constexpr std::string_view kPrefix = "sha256:";
  constexpr std::size_t kDigits = 64;
  // substr throws when its start lies beyond the end. The min prevents that for text shorter than
  // the prefix: "abc" gives an empty view, which the check below then refuses.
  const std::string_view digits =
      std::string_view(hash).substr(std::min(hash.size(), kPrefix.size()));
  // The length test also covers the empty case, for which is_hex would answer true. The prefix
  // must be in lower case, while the digits may be in either case.
  if (hash.compare(0, kPrefix.size(), kPrefix) != 0 || digits.size() != kDigits ||
      !is_hex(digits)) {
    return table.fail_at("management_key_hash",
                         "a management key hash is written \"sha256:<64 hex digits>\"");
  }
  node.management_key_hash = hash;
  // Stored in lower case, so that two spellings of one hash compare equal: AB12 becomes ab12.
  // Running over the prefix as well is harmless, since it holds no capital letters.
  std::transform(node.management_key_hash.begin(), node.management_key_hash.end(),
                 node.management_key_hash.begin(), [](char c) {
                   return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
                 });
  return true;
}

// [nodes.NAME.retention]: how much of the growing tables and logs the node keeps.
bool read_retention(TableReader& node_table, NodeConfig& node) {
  return node_table.table("retention", [&](TableReader& table) {
    Retention& keep = node.retention;
    std::int64_t tp_runs = keep.tp_runs;
    std::int64_t message_log = keep.message_log;
    std::int64_t tp_log_files = keep.tp_log_files;
    std::int64_t node_log_files = keep.node_log_files;
    constexpr std::int64_t kMaxRows = 100000000;
    constexpr std::uint64_t kMinLogSize = 1024;
    // 1024 to the fourth power, 1,099,511,627,776 bytes. The size limits need 64 bits, which is
    // why the two log sizes are read directly into their fields while the counts go through
    // locals.
    constexpr std::uint64_t kMaxLogSize = 1024ull * 1024 * 1024 * 1024;
    constexpr std::int64_t kMaxKeptFiles = 1000;
    if (!table.only({"tp_runs", "message_log", "tp_log_size", "tp_log_files", "node_log_size",
                     "node_log_files"}) ||
        !table.integer("tp_runs", 1, kMaxRows, tp_runs) ||
        !table.integer("message_log", 1, kMaxRows, message_log) ||
        !table.size("tp_log_size", kMinLogSize, kMaxLogSize, keep.tp_log_size) ||
        !table.integer("tp_log_files", 0, kMaxKeptFiles, tp_log_files) ||
        !table.size("node_log_size", kMinLogSize, kMaxLogSize, keep.node_log_size) ||
        !table.integer("node_log_files", 0, kMaxKeptFiles, node_log_files)) {
      return false;
    }
    // The largest count allowed is 100,000,000, well inside 32 bits. Zero is possible only for the
    // two file counts, as the row counts start at 1.
    keep.tp_runs = static_cast<std::uint32_t>(tp_runs);
    keep.message_log = static_cast<std::uint32_t>(message_log);
    keep.tp_log_files = static_cast<std::uint32_t>(tp_log_files);
    keep.node_log_files = static_cast<std::uint32_t>(node_log_files);
    return true;
  });
}

}  // namespace

// The list readers append, so node and lines are expected to be empty on entry. After a false
// result node may be partly filled and must not be used.
bool read_node(const std::string& name, std::uint32_t name_line, TableReader& table,
               PathContext context, const std::string& network_id, NodeConfig& node,
               NodeLines& lines) {
  // Checked before the name is used for anything, because it becomes part of paths through
  // ${NODE}.
  if (!names::is_alias(name)) {
    return table.sink().fail(
        name_line, quote(name) + " is not a node name (" + std::string(names::kAliasRule) + ")");
  }
  node.name = name;
  node.network_id = network_id;
  // context is this function's own copy, so the name does not leak into the caller's. It must be
  // set before the first path is resolved; until then ${NODE} counts as having no value.
  context.node = name;
  lines.node = table.line();

  if (table.has("management_key")) {
    return table.fail_at("management_key",
                         "the management key itself is never written in a network file; give "
                         "its hash as management_key_hash = \"sha256:<64 hex digits>\"");
  }
  if (!table.only({"attach_manager", "management_key_hash", "display_level", "state_dir",
                   "threads", "lus", "partners", "modes", "tps", "side_info", "retention",
                   "timings", "users"})) {
    return false;
  }
  // The range applies to a written value, so threads = 0 in the file is refused and a 0 in the
  // NodeConfig means that the key was absent.
  std::int64_t threads = 0;
  if (!table.integer("threads", 1, NodeConfig::kMostThreads, threads)) return false;
  node.threads = static_cast<std::uint32_t>(threads);
  // The default takes the same way through resolve_path as a written value: with the runtime
  // folder /run/t and the node A it becomes /run/t/state/A.
  std::string state_dir = "${TAVRIN_RUNTIME_DIR}/state/${NODE}";
  if (!read_choice(table, "attach_manager", "started", "stopped", node.attach_manager_started) ||
      !read_management_key(table, node) ||
      !read_display_level(table, node) || !table.string("state_dir", state_dir) ||
      !read_retention(table, node) || !read_timings(table, node.timings)) {
    return false;
  }
  std::string reason;
  if (!resolve_path(state_dir, context, node.state_dir, reason)) {
    return table.fail_at("state_dir", reason);
  }
  lines.state_dir = table.line_of("state_dir");

  // Evaluation runs from left to right and stops at the first failure, so a file with several
  // mistakes reports the first in this order, not necessarily the one highest up in the file.
  return read_lus(table, node, lines) && read_partners(table, node, lines) &&
         read_modes(table, node) && read_tps(table, context, node) &&
         read_side_info(table, node) && read_users(table, node);
}

}  // namespace tavrin::config
