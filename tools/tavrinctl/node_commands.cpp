// Commands about one running node: log, sideinfo, inject, faults, am, link, x25, service, cnos
// (and keyhash, which needs no node). Each checks its words before it asks the node, and shows a
// refusal from the node after "tavrinctl: ".

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "commands.h"
#include "config/management_key.h"
#include "config/user_password.h"
#include "tavrin/catalogue.h"
#include "control_client.h"
#include "json_writer.h"
#include "text_layout.h"
#include "wire/local_endpoint.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"

namespace tavrin::ctl {

bool choose_node(const std::string& given, std::string& node) {
  if (!given.empty()) {
    node = given;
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
  const ControlResult result = send_control(node, command, arguments, reply);
  if (result == ControlResult::kOk) return true;
  std::fprintf(stderr, "tavrinctl: %s\n", control_failure(node, result).c_str());
  return false;
}

namespace {

bool choose_node(const Options& options, std::string& node) {
  return ctl::choose_node(options.nodes.empty() ? std::string() : options.nodes.front(), node);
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

// One message-log entry read from the node's line: time, origin, message file, number, action and
// inserts in hex, by tabs. `line` is its readable form: local time, origin, message ID, text.
struct LogLine {
  std::int64_t time = 0;
  std::string origin;
  std::string message_file;
  std::int64_t message_number = 0;
  std::int64_t action = 0;
  std::string message_id;
  std::string text;
  std::vector<std::string> inserts;
  std::string line;
};

// Letters and digits only, as message file names are.
bool is_message_file_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

LogLine read_entry(const std::vector<std::string>& fields) {
  LogLine entry;
  entry.time = std::strtoll(fields[0].c_str(), nullptr, 10);
  const std::time_t time = static_cast<std::time_t>(entry.time);
  std::tm local{};
  ::localtime_r(&time, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  entry.origin = fields[1];
  entry.message_file = fields[2];
  const auto number = static_cast<std::uint16_t>(std::strtoul(fields[3].c_str(), nullptr, 10));
  entry.message_number = number;
  entry.action = std::strtoll(fields[4].c_str(), nullptr, 10);
  entry.inserts = inserts_of(from_hex(fields[5]));

  std::vector<const char*> table;
  for (const auto& insert : entry.inserts) table.push_back(insert.c_str());
  const std::string file_name = entry.message_file + ".MSG";
  char text[1024];
  std::uint16_t length = 0;
  // The name is what a program wrote in its entry: only a plain name is looked up along the
  // message path, never one that would name a file elsewhere.
  const bool plain_name = is_message_file_name(entry.message_file);
  const std::uint16_t rc =
      plain_name ? DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text,
                                 sizeof text, number, file_name.c_str(), &length)
                 : zolvane::kFileNotFound;
  zolvane::MessageInfo info;
  entry.message_id = entry.message_file + std::to_string(number);
  if (plain_name && zolvane::message_info(file_name.c_str(), number, &info) == 0) {
    entry.message_id = zolvane::message_id(info, number);
  }
  if (rc == 0 || rc == 316) {
    entry.text = printable(std::string(text, length));
  } else {
    entry.text = "(message text not available, code " + std::to_string(rc) + ")";
    for (std::size_t i = 0; i < entry.inserts.size(); ++i) {
      entry.text += " %" + std::to_string(i + 1) + "=\"" + entry.inserts[i] + "\"";
    }
  }
  entry.line = std::string(stamp) + "  " + entry.origin + "  " + entry.message_id + ": " + entry.text;
  return entry;
}

// The node's refusal, each line after "tavrinctl: ".
void print_refusal(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) std::fprintf(stderr, "tavrinctl: %s\n", line.c_str());
}

// -n COUNT: a whole number of entries, 1 or more.
bool read_count(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos && std::stoul(text) > 0;
}

std::string utc_stamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}

int expect_no_words(const Options& options, const char* command) {
  if (options.words.empty()) return kExitOk;
  return usage_error(std::string(command) + ": unexpected argument " + options.words[0]);
}

}  // namespace

int command_log(const Options& options) {
  if (const int bad = expect_no_words(options, "log"); bad != kExitOk) return bad;
  if (!options.count.empty() && !read_count(options.count)) {
    return usage_error("log: -n needs a count of entries, 1 or more, not " + options.count);
  }
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  std::vector<std::string> arguments;
  if (!options.count.empty()) arguments.push_back(options.count);
  wire::ControlReply reply;
  if (!request(node, "log", arguments, reply)) return kExitFailed;
  if (reply.status != 0) {
    print_refusal(reply.text);
    return kExitFailed;
  }
  JsonWriter json;
  json.begin_object().field("log_of", node).key("entries").begin_array();
  std::istringstream in(reply.text);
  for (std::string line; std::getline(in, line);) {
    const auto fields = split(line, '\t');
    if (fields.size() < 6) continue;
    const LogLine entry = read_entry(fields);
    if (!options.json) {
      for (const auto& piece : wrap_line(entry.line, "    ")) std::printf("%s\n", piece.c_str());
      continue;
    }
    json.begin_object()
        .field("time", utc_stamp(entry.time))
        .number_field("unix_time", entry.time)
        .field("origin", entry.origin)
        .field("message_id", entry.message_id)
        .field("message_file", entry.message_file)
        .number_field("message_number", entry.message_number)
        .number_field("action", entry.action)
        .field("text", entry.text)
        .key("inserts")
        .begin_array();
    for (const auto& insert : entry.inserts) json.string(insert);
    json.end_array().end_object();
  }
  json.end_array().end_object();
  if (options.json) std::printf("%s\n", json.text().c_str());
  return kExitOk;
}

int command_sideinfo(const Options& options) {
  if (const int bad = expect_no_words(options, "sideinfo"); bad != kExitOk) return bad;
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::ControlReply reply;
  if (!request(node, "sideinfo", {}, reply)) return kExitFailed;
  if (reply.status != 0) {
    print_refusal(reply.text);
    return kExitFailed;
  }
  // The node sends one entry a line: destination, partner LU, mode, TP name, by tabs.
  std::vector<std::vector<std::string>> table = {
      {"destination", "partner LU", "mode name", "TP name"}};
  JsonWriter json;
  json.begin_object().field("sideinfo_of", node).key("entries").begin_array();
  std::istringstream in(reply.text);
  for (std::string line; std::getline(in, line);) {
    const auto fields = split(line, '\t');
    if (fields.size() < 4) continue;
    table.push_back({fields[0], fields[1], fields[2], fields[3]});
    json.begin_object()
        .field("sym_dest_name", fields[0])
        .field("partner_lu", fields[1])
        .field("mode_name", fields[2])
        .field("tp_name", fields[3])
        .end_object();
  }
  json.end_array().end_object();
  if (options.json) {
    std::printf("%s\n", json.text().c_str());
  } else {
    for (const auto& row : table_lines(table)) std::printf("%s\n", row.c_str());
  }
  return kExitOk;
}

int command_inject(const Options& options) {
  if (options.clear) {
    if (!options.words.empty()) return usage_error("inject --clear: unexpected argument " + options.words[0]);
    return command_simple(options, "inject-clear", {});
  }
  if (options.words.empty()) return usage_error("inject: say verb=OPCODE or call=NAME");
  return command_simple(options, "inject", options.words);
}

int command_faults(const Options& options) {
  if (const int bad = expect_no_words(options, "faults"); bad != kExitOk) return bad;
  return command_simple(options, "faults", {});
}

int command_am(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("am: say start or stop");
  if (w[0] != "start" && w[0] != "stop") return usage_error("am: unknown word " + w[0] + " (start or stop)");
  if (w.size() > 1) return usage_error("am " + w[0] + ": unexpected argument " + w[1]);
  return command_simple(options, "am-" + w[0], {});
}

int command_link(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("link: say start NAME or start --all");
  if (w[0] != "start") return usage_error("link: unknown word " + w[0] + " (start)");
  if (options.all) {
    if (w.size() > 1) return usage_error("link start --all: unexpected argument " + w[1]);
    return command_simple(options, "link-start", {"--all"});
  }
  if (w.size() < 2) return usage_error("link start: name a link, or say --all");
  if (w.size() > 2) return usage_error("link start: unexpected argument " + w[2]);
  return command_simple(options, "link-start", {w[1]});
}

int command_x25(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("x25: say fail LINK");
  if (w[0] != "fail") return usage_error("x25: unknown word " + w[0] + " (fail)");
  if (w.size() != 2) return usage_error("x25 fail: name one X.25 link");
  return command_simple(options, "x25-fail", {w[1]});
}

int command_service(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("service: say start NAME or stop NAME");
  if (w[0] != "start" && w[0] != "stop") {
    return usage_error("service: unknown word " + w[0] + " (start or stop)");
  }
  if (w.size() != 2) return usage_error("service " + w[0] + ": name one service");
  if (w[0] == "start") {
    if (options.now) return usage_error("service start takes no option --now");
    return command_simple(options, "service-start", {w[1]});
  }
  std::vector<std::string> arguments{w[1]};
  if (options.now) arguments.push_back("now");
  return command_simple(options, "service-stop", arguments);
}

int command_cnos(const Options& options) {
  if (options.words.size() != 2 && options.words.size() != 3) {
    return usage_error("cnos: say LU PARTNER [MODE] --limit N");
  }
  if (options.limit.empty()) return usage_error("cnos: say --limit N");
  std::vector<std::string> arguments = options.words;
  arguments.push_back(options.limit);
  return command_simple(options, "cnos", arguments);
}

int command_keyhash(const Options& options) {
  if (options.words.size() != 1) return usage_error("keyhash: give one key");
  std::printf("management_key_hash = \"%s\"\n",
              node::management_key_hash(node::management_key_of(options.words[0])).c_str());
  return kExitOk;
}

// The password comes on standard input (not echoed on a terminal), never on the command line,
// where other users could read it; only its hash is printed.
int command_hash_password(const Options& options) {
  if (!options.words.empty()) {
    return usage_error("hash-password: give the password on standard input, not as a word");
  }
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs("Password: ", stderr);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const std::size_t longest = catalogue::kMaxSecurityPasswordLength;
  if (password.empty() || password.size() > longest) {
    OPENSSL_cleanse(password.data(), password.size());
    std::fprintf(stderr, "tavrinctl: hash-password: a password has 1 to %zu characters\n", longest);
    return kExitFailed;
  }
  const std::string hash = node::user_password_hash(password);
  OPENSSL_cleanse(password.data(), password.size());
  if (hash.empty()) {
    std::fputs("tavrinctl: hash-password: no random salt could be had\n", stderr);
    return kExitFailed;
  }
  std::printf("password_hash = \"%s\"\n", hash.c_str());
  return kExitOk;
}

int command_simple(const Options& options, const std::string& command,
                   const std::vector<std::string>& arguments) {
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::ControlReply reply;
  if (!request(node, command, arguments, reply)) return kExitFailed;
  if (reply.status != 0) {
    print_refusal(reply.text);
    return kExitFailed;
  }
  std::fputs(reply.text.c_str(), stdout);
  return kExitOk;
}

}  // namespace tavrin::ctl
