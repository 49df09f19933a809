#include "address.h"
#include "names.h"
#include "sections.h"

namespace tavrin::config {
namespace {

// Reads a two-element array of strings: one per end of the link.
bool read_pair(TableReader& table, std::string_view key, std::string (&out)[2],
               std::uint32_t (&lines)[2]) {
  std::vector<std::string> values;
  if (!table.string_array(key, values, true)) return false;
  if (values.size() != 2) {
    return table.fail_at(
        key, "a link has two ends: give exactly two values, not " + std::to_string(values.size()));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    out[i] = values[i];
    lines[i] = table.element_line(key, i);
  }
  return true;
}

// keepalive and dead_after: the dead peer is noticed only after a keepalive had time to arrive,
// so dead_after must be longer than keepalive. The liveness check runs every 100 ms at most.
bool read_liveness(TableReader& table, LinkConfig& link) {
  using std::chrono::milliseconds;
  if (!table.duration("keepalive", milliseconds(100), milliseconds(3600 * 1000), link.keepalive) ||
      !table.duration("dead_after", milliseconds(200), milliseconds(86400 * 1000),
                      link.dead_after)) {
    return false;
  }
  if (link.dead_after <= link.keepalive) {
    return table.fail_at(table.has("dead_after") ? "dead_after" : "keepalive",
                         "dead_after (" + duration_text(link.dead_after) +
                             ") must be longer than keepalive (" + duration_text(link.keepalive) +
                             ")");
  }
  return true;
}

// kind = "tcp" (the default) or "x25"; an X.25 link names its physical link and its kind byte.
bool read_x25(TableReader& table, LinkConfig& link) {
  std::string kind = "tcp";
  if (!table.string("kind", kind, false)) return false;
  if (kind != "tcp" && kind != "x25") {
    return table.fail_at("kind", quote(kind) + " is not a link kind (tcp or x25)");
  }
  link.x25 = kind == "x25";
  if (!link.x25) {
    if (table.has("x25_name")) return table.fail_at("x25_name", "only a link of kind x25 has an x25_name");
    if (table.has("x25_kind")) return table.fail_at("x25_kind", "only a link of kind x25 has an x25_kind");
    return true;
  }
  if (!table.string("x25_name", link.x25_name, true)) return false;
  if (!names::is_alias(link.x25_name)) {
    return table.fail_at("x25_name", quote(link.x25_name) + " is not a physical link name (" +
                                         std::string(names::kAliasRule) + ")");
  }
  std::int64_t x25_kind = 0;
  if (!table.integer("x25_kind", 0, 255, x25_kind)) return false;
  link.x25_kind = static_cast<std::uint8_t>(x25_kind);
  return true;
}

}  // namespace

bool read_link(TableReader& table, const PathContext& context, LinkConfig& link, LinkLines& lines) {
  lines.link = table.line();
  if (table.has("secret")) {
    return table.fail_at("secret",
                         "a link's secret is never written in the network file; name "
                         "the file that holds it with secret_file");
  }
  if (!table.only({"name", "nodes", "addresses", "secret_file", "encrypted", "keepalive",
                   "dead_after", "kind", "x25_name", "x25_kind"})) {
    return false;
  }

  if (!table.string("name", link.name, true)) return false;
  if (!names::is_alias(link.name)) {
    return table.fail_at(
        "name", quote(link.name) + " is not a link name (" + std::string(names::kAliasRule) + ")");
  }
  lines.name = table.line_of("name");

  std::string nodes[2];
  std::string addresses[2];
  if (!read_pair(table, "nodes", nodes, lines.nodes) ||
      !read_pair(table, "addresses", addresses, lines.addresses)) {
    return false;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    std::string key;
    if (!parse_listen_address(addresses[i], key)) {
      return table.fail_at_element("addresses", i,
                                   quote(addresses[i]) +
                                       " is not host:port (IPv6: [addr]:port, "
                                       "port 1-65535)");
    }
  }
  if (nodes[0] == nodes[1]) {
    return table.fail_at_element("nodes", 1, "a link joins two different nodes");
  }
  link.first = LinkEnd{nodes[0], addresses[0]};
  link.second = LinkEnd{nodes[1], addresses[1]};

  std::string secret_file;
  if (!table.string("secret_file", secret_file, true)) return false;
  std::string reason;
  if (!resolve_path(secret_file, context, link.secret_file, reason)) {
    return table.fail_at("secret_file", reason);
  }
  if (!table.boolean("encrypted", link.encrypted)) return false;
  if (!read_x25(table, link)) return false;
  return read_liveness(table, link);
}

}  // namespace tavrin::config
