/*
 * Loads a network file and answers lookups in the result. Control runs from load_network_config to
 * load, which reads the text, parses the TOML, takes the network ID, then the nodes, then the
 * links, and ends with check_network across them all. The ID comes before the nodes because
 * read_node is given it, and the first failure ends the load with its message in the sink. The
 * find functions walk the vectors in order and return pointers into them, which hold only as long
 * as those vectors keep their elements in place.
 */
#include "network_config.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include "names.h"
#include "network_checks.h"
#include "sections.h"
#include "table_reader.h"
#include "wire/local_endpoint.h"

namespace tavrin::config {
namespace {

// A network file is a few kilobytes; anything this large is not one.
constexpr std::uintmax_t kMaxFileSize = 16u << 20;

bool read_file(const std::string& path, std::string& text, ErrorSink& sink) {
  std::error_code ec;
  // Opening a folder as a stream can succeed on Linux and fail only at the first read, so it is
  // ruled out beforehand for a clear message.
  if (std::filesystem::is_directory(path, ec)) return sink.fail(0, "cannot read: it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return sink.fail(0, std::string("cannot read: ") + std::strerror(errno));
  std::string data;
  char buffer[65536];
  // The last block is usually short: read then reports failure although bytes arrived, and gcount
  // lets that tail still be appended. A file of 70000 bytes takes one full round of 65536 and one
  // of 4464; the third reads nothing and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.append(buffer, static_cast<std::size_t>(in.gcount()));
    // The size is tested after each block, so an oversized file is given up at most one block past
    // the limit; exactly 16 MiB still passes.
    if (data.size() > kMaxFileSize) return sink.fail(0, "cannot read: larger than 16 MiB");
  }
  if (in.bad()) return sink.fail(0, "cannot read: input error");
  text = std::move(data);
  return true;
}

bool load(const std::string& path, NetworkConfig& config, ErrorSink& sink) {
  std::string text;
  if (!read_file(path, text, sink)) return false;

  toml::table document;
  try {
    document = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    return sink.fail(error.source(), std::string(error.description()));
  }

  PathContext context;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return sink.fail(0, "cannot resolve its folder: " + ec.message());
  context.config_dir = absolute.parent_path().lexically_normal().string();
  const std::filesystem::path runtime = std::filesystem::absolute(wire::runtime_dir(), ec);
  if (ec) return sink.fail(0, "cannot resolve the runtime folder: " + ec.message());
  context.runtime_dir = runtime.lexically_normal().string();

  TableReader top(sink, document, "");
  if (!top.only({"network", "nodes", "links"})) return false;

  const toml::table* network = document.get_as<toml::table>("network");
  // get_as gives null both for a missing key and for one of another type; contains tells the two
  // apart for the message.
  if (network == nullptr) {
    if (document.contains("network")) {
      return sink.fail(top.line_of("network"), "network: a table ([network]) is needed");
    }
    return sink.fail(0, "missing [network] (with id = \"NETID\")");
  }
  TableReader network_table(sink, *network, "network");
  if (!network_table.only({"id"}) || !network_table.string("id", config.network_id, true)) {
    return false;
  }
  if (!names::is_sna_name(config.network_id)) {
    return network_table.fail_at("id", quote(config.network_id) + " is not a network ID (" +
                                           std::string(names::kSnaNameRule) + ")");
  }

  std::vector<NodeLines> node_lines;
  const bool nodes_ok = top.named_tables("nodes", [&](const toml::key& name, TableReader& table) {
    NodeConfig node;
    NodeLines lines;
    if (!read_node(std::string(name.str()), name.source().begin.line, table, context,
                   config.network_id, node, lines)) {
      return false;
    }
    // Both vectors grow together and only after read_node succeeded, so node_lines[n] stays the
    // match of config.nodes[n] that check_network relies on.
    config.nodes.push_back(std::move(node));
    node_lines.push_back(std::move(lines));
    return true;
  });
  if (!nodes_ok) return false;
  if (config.nodes.empty()) return sink.fail(0, "the network file defines no node ([nodes.NAME])");

  // A link belongs to no single node, so its paths are resolved with the node field empty.
  PathContext link_context = context;
  link_context.node.clear();
  std::vector<LinkLines> link_lines;
  const bool links_ok = top.tables("links", [&](TableReader& table, std::size_t) {
    LinkConfig link;
    LinkLines lines;
    if (!read_link(table, link_context, link, lines)) return false;
    config.links.push_back(std::move(link));
    link_lines.push_back(lines);
    return true;
  });
  if (!links_ok) return false;

  return check_network(config, node_lines, link_lines, sink);
}

}  // namespace

bool load_network_config(const std::string& path, NetworkConfig& config, ConfigError& error) {
  ErrorSink sink(path);
  // Everything is loaded into a separate object, so a failure at any point leaves the caller's
  // config as it was; it is replaced only at the end.
  NetworkConfig loaded;
  loaded.file = path;
  bool ok = false;
  try {
    ok = load(path, loaded, sink);
  } catch (const std::exception& e) {
    sink.fail(0, std::string("cannot load: ") + e.what());
  }
  if (!ok || sink.failed()) {
    error.message = sink.failed() ? sink.message() : path + ": cannot load";
    return false;
  }
  config = std::move(loaded);
  return true;
}

const LocalLu* NodeConfig::default_lu() const {
  for (const LocalLu& lu : lus) {
    if (lu.is_default) return &lu;
  }
  return nullptr;
}

const LocalLu* NodeConfig::find_lu_by_alias(const std::string& alias) const {
  for (const LocalLu& lu : lus) {
    if (lu.alias == alias) return &lu;
  }
  return nullptr;
}

const LocalLu* NodeConfig::find_lu_by_name(std::string_view lu_name) const {
  for (const LocalLu& lu : lus) {
    if (lu.name == lu_name) return &lu;
  }
  return nullptr;
}

const LocalLu* NodeConfig::find_lu_by_fq_name(const FqLuName& fq_name) const {
  // LUs store the bare name, so the network ID is compared first; a name from another network is
  // not found even if its LU part matches.
  if (fq_name.empty() || fq_name.network_id() != network_id) return nullptr;
  return find_lu_by_name(fq_name.lu_name());
}

FqLuName NodeConfig::fq_name_of(std::string_view lu_name) const {
  return FqLuName::of(network_id, lu_name).value_or(FqLuName());
}

const PartnerLu* NodeConfig::find_partner_by_alias(const std::string& alias) const {
  for (const PartnerLu& partner : partners) {
    if (partner.alias == alias) return &partner;
  }
  return nullptr;
}

const PartnerLu* NodeConfig::find_partner_by_fq_name(const FqLuName& fq_name) const {
  for (const PartnerLu& partner : partners) {
    if (partner.fq_name == fq_name) return &partner;
  }
  return nullptr;
}

const Mode* NodeConfig::find_mode(const std::string& mode_name) const {
  for (const Mode& mode : modes) {
    if (mode.name == mode_name) return &mode;
  }
  return nullptr;
}

const TpDefinition* NodeConfig::find_tp(const std::string& tp_name) const {
  for (const TpDefinition& tp : tps) {
    if (tp.name == tp_name) return &tp;
  }
  return nullptr;
}

const NodeUser* NodeConfig::find_user(const std::string& user_name) const {
  for (const NodeUser& user : users) {
    if (user.name == user_name) return &user;
  }
  return nullptr;
}

const NodeConfig* NetworkConfig::find_node(const std::string& node_name) const {
  for (const NodeConfig& node : nodes) {
    if (node.name == node_name) return &node;
  }
  return nullptr;
}

// Returns the first match, which is the only one once check_lu_names has passed.
const NodeConfig* NetworkConfig::owner_of(const FqLuName& fq_lu_name) const {
  for (const NodeConfig& node : nodes) {
    if (node.find_lu_by_fq_name(fq_lu_name) != nullptr) return &node;
  }
  return nullptr;
}

}  // namespace tavrin::config
