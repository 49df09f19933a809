/*
 * Turns one link table of the network file into a LinkConfig, and notes in a LinkLines the source
 * lines that later messages need. read_link first settles name, kind and the two nodes; the kind
 * then decides the path: hpr-ip goes to read_hpr_link, while tcp and x25 go on through addresses,
 * secret file, X.25 keys and liveness. A step that fails returns false and its callers stop there,
 * so the first fault found is the one reported. Fields filled before a failure stay filled, so the
 * LinkConfig is complete only after true.
 */
#include <algorithm>
#include <initializer_list>
#include <string_view>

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
  // Keeps the line of each element, so that check_network can later point at the one end of the
  // link that clashes.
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
  // Equal values are refused too: with both at 5 s the peer would be given up just as its
  // keepalive falls due. The error is placed at dead_after if the file gives it, otherwise at
  // keepalive, since a key that is not in the file has no line to point to.
  if (link.dead_after <= link.keepalive) {
    return table.fail_at(table.has("dead_after") ? "dead_after" : "keepalive",
                         "dead_after (" + duration_text(link.dead_after) +
                             ") must be longer than keepalive (" + duration_text(link.keepalive) +
                             ")");
  }
  return true;
}

// An X.25 link names its physical link and its kind byte.
bool read_x25(TableReader& table, LinkConfig& link) {
  // Other kinds must not carry X.25 keys; refusing them here keeps a forgotten kind = "x25" from
  // passing as a tcp link with those keys ignored.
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

// An IPv4 address in dotted decimal, four parts of 0-255 without leading zeros.
bool is_ipv4(std::string_view host) {
  unsigned parts = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    // The order matters: std::stoi throws on text without digits, so it runs only once the part is
    // known to be one to three digits. A lone 0 passes, 01 does not.
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos ||
        (part.size() > 1 && part[0] == '0') || std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    at = dot + 1;
  }
  return parts == 4;
}

// The first of an end's five ports: all five must be ports.
constexpr std::int64_t kLastFirstPort = 65535 - static_cast<std::int64_t>(sna::kPortCount) + 1;

// An hpr-ip end: "a.b.c.d" (its ports from first_port) or "a.b.c.d:PORT", PORT the first of five.
bool read_hpr_end(std::string_view text, std::uint16_t default_port, LinkEnd& end) {
  std::string_view host = text;
  std::int64_t port = default_port;
  // The first colon splits the text, so a second one lands among the digits and is refused.
  // Without a colon the link's first_port applies.
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    port = std::stol(std::string(digits));
  }
  // Five digits can still say 99999 or 00000, so the range is tested here; 65531 is the last start
  // that leaves room for five ports, 65531 to 65535. The end is filled only after this test.
  if (port < 1 || port > kLastFirstPort || !is_ipv4(host)) return false;
  end.address = std::string(host);
  end.first_port = static_cast<std::uint16_t>(port);
  return true;
}

// A count read into an unsigned setting, from min to max.
bool read_count(TableReader& table, std::string_view key, std::int64_t min, std::int64_t max,
                unsigned& out) {
  // Starts from the current setting, so the value written back is the old one when the reader
  // leaves it alone.
  std::int64_t value = out;
  if (!table.integer(key, min, max, value)) return false;
  out = static_cast<unsigned>(value);
  return true;
}

// The SAP, the largest BTU and the LDLC and RTP timers of an hpr-ip link.
bool read_hpr_settings(TableReader& table, hpr::LinkSettings& hpr) {
  using std::chrono::milliseconds;
  std::int64_t sap = hpr.sap;
  if (!table.integer("sap", 2, 254, sap)) return false;
  // The low bit of a SAP is the group bit (DSAP) or the command/response bit (SSAP).
  if (sap % 2 != 0) return table.fail_at("sap", std::to_string(sap) + " is not an even SAP");
  hpr.sap = static_cast<std::uint8_t>(sap);
  std::int64_t btu = hpr.max_btu;
  if (!table.integer("max_btu", hpr::kMinBtu, hpr::kMaxBtu, btu)) return false;
  hpr.max_btu = static_cast<std::uint16_t>(btu);
  return table.duration("ldlc_retry_timer", milliseconds(10), milliseconds(60000),
                        hpr.ldlc.retry_timer) &&
         read_count(table, "ldlc_retry_count", 1, 100, hpr.ldlc.retry_count) &&
         table.duration("liveness_timer", milliseconds(100), milliseconds(3600 * 1000),
                        hpr.ldlc.liveness_timer) &&
         table.duration("restart_delay", milliseconds(10), milliseconds(3600 * 1000),
                        hpr.ldlc.restart_delay) &&
         table.duration("rtp_alive_timer", milliseconds(100), milliseconds(3600 * 1000),
                        hpr.rtp.alive_timer) &&
         table.duration("rtp_retransmit_timer", milliseconds(10), milliseconds(60000),
                        hpr.rtp.retransmit_timer) &&
         read_count(table, "rtp_retry_limit", 1, 100, hpr.rtp.retry_limit) &&
         table.boolean("accept_already_verified", hpr.accept_already_verified);
}

// What only a link of another kind takes: refused on this one, naming the kind that takes it.
bool refuse_keys(TableReader& table, std::initializer_list<std::string_view> keys,
                 const std::string& kinds) {
  for (const std::string_view key : keys) {
    if (table.has(key)) {
      return table.fail_at(key, "only a link of kind " + kinds + " has " + std::string(key));
    }
  }
  return true;
}

// The two ends of an hpr-ip link and its settings. It carries no authentication: there is no
// secret to read (see docs/hpr-ip.md on where such links belong).
bool read_hpr_link(TableReader& table, LinkConfig& link, const std::string (&nodes)[2],
                   LinkLines& lines) {
  if (!refuse_keys(table, {"secret_file", "encrypted", "keepalive", "dead_after", "x25_name",
                           "x25_kind"},
                   "tcp or x25")) {
    return false;
  }
  std::int64_t first_port = sna::kDefaultFirstPort;
  if (!table.integer("first_port", 1, kLastFirstPort, first_port)) return false;
  std::string addresses[2];
  if (!read_pair(table, "addresses", addresses, lines.addresses)) return false;
  LinkEnd ends[2] = {{nodes[0], {}}, {nodes[1], {}}};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!read_hpr_end(addresses[i], static_cast<std::uint16_t>(first_port), ends[i])) {
      return table.fail_at_element(
          "addresses", i,
          quote(addresses[i]) + " is not an IPv4 address, alone or with the first of its five "
                                "ports (a.b.c.d or a.b.c.d:port, port 1-" +
              std::to_string(kLastFirstPort) + ")");
    }
  }
  const auto first = [&](std::size_t i) { return static_cast<unsigned>(ends[i].first_port); };
  // Two runs of five ports overlap when each starts before the other ends: 20000 and 20004 clash,
  // 20000 and 20005 do not. Comparing the addresses as text is enough, because is_ipv4 refuses
  // leading zeros and so leaves one spelling for each address.
  if (ends[0].address == ends[1].address && first(0) < first(1) + sna::kPortCount &&
      first(1) < first(0) + sna::kPortCount) {
    return table.fail_at_element(
        "addresses", 1, "the two ends of an hpr-ip link need their own address or five ports each");
  }
  link.first = ends[0];
  link.second = ends[1];
  return read_hpr_settings(table, link.hpr);
}

}  // namespace

bool read_link(TableReader& table, const PathContext& context, LinkConfig& link, LinkLines& lines) {
  lines.link = table.line();
  // Tested before the list of known keys, so that a secret written in the file gets this advice
  // and not the plain refusal of an unknown key.
  if (table.has("secret")) {
    return table.fail_at("secret",
                         "a link's secret is never written in the network file; name "
                         "the file that holds it with secret_file");
  }
  // Lists the keys of all kinds together; which of them suit the chosen kind is settled later by
  // refuse_keys and read_x25.
  if (!table.only({"name", "nodes", "addresses", "secret_file", "encrypted", "keepalive",
                   "dead_after", "kind", "x25_name", "x25_kind", "first_port", "sap", "max_btu",
                   "ldlc_retry_timer", "ldlc_retry_count", "liveness_timer", "restart_delay",
                   "rtp_alive_timer", "rtp_retransmit_timer", "rtp_retry_limit",
                   "accept_already_verified"})) {
    return false;
  }

  if (!table.string("name", link.name, true)) return false;
  if (!names::is_alias(link.name)) {
    return table.fail_at(
        "name", quote(link.name) + " is not a link name (" + std::string(names::kAliasRule) + ")");
  }
  lines.name = table.line_of("name");

  // kind = "tcp" (the default), "x25" or "hpr-ip".
  std::string kind = "tcp";
  if (!table.string("kind", kind, false)) return false;
  if (kind != "tcp" && kind != "x25" && kind != "hpr-ip") {
    return table.fail_at("kind", quote(kind) + " is not a link kind (tcp, x25 or hpr-ip)");
  }
  // Both flags false means tcp; at most one can be true.
  link.x25 = kind == "x25";
  link.hpr_ip = kind == "hpr-ip";

  std::string nodes[2];
  if (!read_pair(table, "nodes", nodes, lines.nodes)) return false;
  if (nodes[0] == nodes[1]) {
    return table.fail_at_element("nodes", 1, "a link joins two different nodes");
  }
  // Returns before secret_file is asked for, because that key is required below and refused on an
  // hpr-ip link.
  if (link.hpr_ip) return read_hpr_link(table, link, nodes, lines);
  if (!refuse_keys(table, {"first_port", "sap", "max_btu", "ldlc_retry_timer",
                           "ldlc_retry_count", "liveness_timer", "restart_delay",
                           "rtp_alive_timer", "rtp_retransmit_timer", "rtp_retry_limit",
                           "accept_already_verified"},
                   "hpr-ip")) {
    return false;
  }

  std::string addresses[2];
  if (!read_pair(table, "addresses", addresses, lines.addresses)) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    // Only the form is wanted here, so the key is dropped; check_links builds it again to compare
    // addresses across links.
    std::string key;
    if (!parse_listen_address(addresses[i], key)) {
      return table.fail_at_element("addresses", i,
                                   quote(addresses[i]) +
                                       " is not host:port (IPv6: [addr]:port, "
                                       "port 1-65535)");
    }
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
