// Commands about one running node: log, sideinfo, inject, am.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "commands.h"
#include "config/management_key.h"
#include "control_client.h"
#include "wire/local_endpoint.h"
#include "zolvane/messages.h"

namespace tavrin::ctl {
namespace {

bool choose_node(const Options& options, std::string& node) {
  if (!options.nodes.empty()) {
    node = options.nodes.front();
    return true;
  }
  const auto current = wire::current_node();
  if (!current) {
    std::fputs("tavrinctl: say which node with --node NODE or TAVRIN_NODE\n", stderr);
    return false;
  }
  node = *current;
  return true;
}

bool request(const std::string& node, const std::string& command,
             const std::vector<std::string>& arguments, wire::ControlReply& reply) {
  switch (send_control(node, command, arguments, reply)) {
    case ControlResult::kOk: return true;
    case ControlResult::kNotRunning:
      std::fprintf(stderr, "tavrinctl: node %s is not running\n", node.c_str());
      return false;
    case ControlResult::kFailed:
      std::fprintf(stderr, "tavrinctl: node %s did not answer\n", node.c_str());
      return false;
  }
  return false;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// The insert block: texts one after the other, each ended by a zero byte.
std::vector<std::string> inserts_of(const std::vector<std::uint8_t>& block) {
  std::vector<std::string> inserts;
  std::string current;
  for (std::uint8_t b : block) {
    if (b == 0) {
      inserts.push_back(current);
      current.clear();
      if (inserts.size() == 9) break;
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  if (!current.empty() && inserts.size() < 9) inserts.push_back(current);
  return inserts;
}

std::string printable(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string format_entry(const std::vector<std::string>& fields) {
  const std::time_t time = static_cast<std::time_t>(std::strtoll(fields[0].c_str(), nullptr, 10));
  std::tm local{};
  ::localtime_r(&time, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string& origin = fields[1];
  const std::string& file = fields[2];
  const auto number = static_cast<std::uint16_t>(std::strtoul(fields[3].c_str(), nullptr, 10));
  const auto inserts = inserts_of(from_hex(fields[5]));

  std::vector<const char*> table;
  for (const auto& insert : inserts) table.push_back(insert.c_str());
  const std::string file_name = file + ".MSG";
  char text[1024];
  std::uint16_t length = 0;
  const std::uint16_t rc =
      DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text, sizeof text,
                    number, file_name.c_str(), &length);
  zolvane::MessageInfo info;
  std::string id = file + std::to_string(number);
  if (zolvane::message_info(file_name.c_str(), number, &info) == 0) {
    id = zolvane::message_id(info, number);
  }
  std::string body;
  if (rc == 0 || rc == 316) {
    body = printable(std::string(text, length));
  } else {
    body = "(message text not available, code " + std::to_string(rc) + ")";
    for (std::size_t i = 0; i < inserts.size(); ++i) {
      body += " %" + std::to_string(i + 1) + "=\"" + inserts[i] + "\"";
    }
  }
  return std::string(stamp) + "  " + origin + "  " + id + ": " + body;
}

}  // namespace

int command_log(const Options& options) {
  std::string node;
  if (!choose_node(options, node)) return 1;
  std::vector<std::string> arguments;
  if (!options.count.empty()) arguments.push_back(options.count);
  wire::ControlReply reply;
  if (!request(node, "log", arguments, reply)) return 1;
  if (reply.status != 0) {
    std::fputs(reply.text.c_str(), stderr);
    return 1;
  }
  std::istringstream in(reply.text);
  for (std::string line; std::getline(in, line);) {
    const auto fields = split(line, '\t');
    if (fields.size() < 6) continue;
    std::printf("%s\n", format_entry(fields).c_str());
  }
  return 0;
}

int command_keyhash(const std::string& key) {
  std::printf("management_key_hash = \"%s\"\n",
              node::management_key_hash(node::management_key_of(key)).c_str());
  return 0;
}

int command_simple(const Options& options, const std::string& command,
                   const std::vector<std::string>& arguments) {
  std::string node;
  if (!choose_node(options, node)) return 1;
  wire::ControlReply reply;
  if (!request(node, command, arguments, reply)) return 1;
  std::fputs(reply.text.c_str(), reply.status == 0 ? stdout : stderr);
  return reply.status == 0 ? 0 : 1;
}

}  // namespace tavrin::ctl
