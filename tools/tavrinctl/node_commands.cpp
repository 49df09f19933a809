// Commands about one running node: log, sideinfo, inject, faults, am, link, x25, service, cnos
// (and keyhash and hash-password, which need no node). Each checks its words before it asks the
// node, asks with the command's typed request (wire/control_protocol.h), and shows a refusal from
// the node after "tavrinctl: ".

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "config/management_key.h"
#include "config/user_password.h"
#include "control_client.h"
#include "json_fields.h"
#include "status_report.h"
#include "tavrin/catalogue.h"
#include "text_layout.h"
#include "wire/local_endpoint.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"

namespace tavrin::ctl {

using wire::ControlCommand;

// A given name wins over the environment, and an empty one means none was given. `given` and
// `node` may be the same string, as in command_ping. On false the message is already printed and
// `node` is unchanged.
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

bool choose_node(const Options& options, std::string& node) {
  return choose_node(options.nodes.empty() ? std::string() : options.nodes.front(), node);
}

bool answered(const std::string& node, const Answered& answer) {
  if (answer.result != ControlResult::kOk) {
    std::fprintf(stderr, "tavrinctl: %s\n", control_failure(node, answer.result).c_str());
    return false;
  }
  if (answer.refused) {
    std::istringstream in(answer.refusal);
    for (std::string line; std::getline(in, line);) {
      std::fprintf(stderr, "tavrinctl: %s\n", line.c_str());
    }
    return false;
  }
  return true;
}

namespace {

// Makes one line of a message. The line ends at the back go first, or they would turn into
// trailing spaces. Inside the text each CR and each LF becomes a space, so a CR LF pair leaves
// two.
std::string printable(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Letters and digits only, as message file names are.
bool is_message_file_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Used for the JSON output, which should not depend on the time zone of the machine, whereas the
// readable line from read_entry has local time. 0 gives 1970-01-01T00:00:00Z.
std::string utc_stamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}

// One message-log entry with its message ID and text, from the message file it names.
struct ShownEntry {
  std::string message_id;
  std::string text;
};

ShownEntry show_entry(const wire::LogEntryInfo& entry) {
  std::vector<const char*> table;
  for (const auto& insert : entry.inserts) table.push_back(insert.c_str());
  const std::string file_name = entry.message_file + ".MSG";
  const auto number = static_cast<std::uint16_t>(entry.message_number);
  char text[1024];
  std::uint16_t length = 0;
  // The name is what a program wrote in its entry: only a plain name is looked up along the
  // message path, never one that would name a file elsewhere.
  const bool plain_name = is_message_file_name(entry.message_file);
  const std::uint16_t rc =
      plain_name ? DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text,
                                 sizeof text, number, file_name.c_str(), &length)
                 : zolvane::kFileNotFound;
  ShownEntry shown;
  shown.message_id = entry.message_file + std::to_string(number);
  zolvane::MessageInfo info;
  if (plain_name && zolvane::message_info(file_name.c_str(), number, &info) == 0) {
    shown.message_id = zolvane::message_id(info, number);
  }
  if (rc == 0 || rc == 316) {
    shown.text = printable(std::string(text, length));
  } else {
    shown.text = "(message text not available, code " + std::to_string(rc) + ")";
    for (std::size_t i = 0; i < entry.inserts.size(); ++i) {
      shown.text += " %" + std::to_string(i + 1) + "=\"" + entry.inserts[i] + "\"";
    }
  }
  return shown;
}

// -n COUNT: a whole number of entries, 1 or more.
bool read_count(const std::string& text) {
  // The order of the tests matters: stoul sees only text of one to nine digits, at most 999999999,
  // so it cannot throw. "0" and "000" are refused, while "007" passes and goes to the node as
  // typed.
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos && std::stoul(text) > 0;
}

// --since TIME: seconds since the epoch, "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (local time), or
// a time ago: N followed by s, m, h or d.
bool read_since(const std::string& text, std::int64_t& when) {
  if (text.empty()) return false;
  const std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == std::string::npos && text.size() <= 12) {
    when = std::stoll(text);
    return true;
  }
  if (digits > 0 && digits <= 9 && digits + 1 == text.size()) {
    const std::int64_t n = std::stoll(text.substr(0, digits));
    const char unit = text[digits];
    const std::int64_t scale = unit == 's'   ? 1
                               : unit == 'm' ? 60
                               : unit == 'h' ? 3600
                               : unit == 'd' ? 86400
                                             : 0;
    if (scale == 0) return false;
    when = static_cast<std::int64_t>(std::time(nullptr)) - n * scale;
    return true;
  }
  std::tm local{};
  local.tm_isdst = -1;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  const int got = std::sscanf(text.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d%c", &year, &month, &day,
                              &hour, &minute, &second, &tail);
  const bool date_only = got == 3 && text.size() == 10;
  const bool with_time = got == 5 || got == 6;
  if (!date_only && !with_time) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  when = static_cast<std::int64_t>(std::mktime(&local));
  return true;
}

// Gives kExitOk to mean "go on". Another value is the exit code of a usage error already reported,
// which the caller returns at once. Only the first surplus word is named.
int expect_no_words(const Options& options, const char* command) {
  if (options.words.empty()) return kExitOk;
  return usage_error(std::string(command) + ": unexpected argument " + options.words[0]);
}

void print_table(const std::vector<std::vector<std::string>>& table) {
  for (const auto& row : table_lines(table, output_width())) std::printf("%s\n", row.c_str());
}

}  // namespace

int command_log(const Options& options) {
  if (const int bad = expect_no_words(options, "log"); bad != kExitOk) return bad;
  if (!options.count.empty() && !read_count(options.count)) {
    return usage_error("log: -n needs a count of entries, 1 or more, not " + options.count);
  }
  wire::LogRequest request;
  if (!options.count.empty()) request.count = static_cast<std::uint32_t>(std::stoul(options.count));
  if (!options.since.empty() && !read_since(options.since, request.since)) {
    return usage_error("log: --since takes seconds since the epoch, YYYY-MM-DD[ HH:MM[:SS]] or "
                       "N followed by s, m, h or d, not " + options.since);
  }
  request.follow = options.follow;
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  const std::size_t width = output_width();
  Json entries = Json::array();
  auto each = [&](const wire::LogReply& reply) {
    // Entries the node could not queue for a follower that read too slowly.
    if (reply.dropped != 0) {
      if (options.json) {
        print_json(Json{{"log_of", node}, {"dropped", reply.dropped}});
      } else {
        std::printf("%llu entries dropped\n", static_cast<unsigned long long>(reply.dropped));
      }
    }
    for (const auto& entry : reply.entries) {
      const ShownEntry shown = show_entry(entry);
      if (options.json) {
        Json json = to_json(entry);
        Json out = Json::object();
        out["time"] = utc_stamp(entry.unix_time);
        out["unix_time"] = entry.unix_time;
        out["origin"] = json["origin"];
        out["message_id"] = json_text(shown.message_id);
        out["message_file"] = json["message_file"];
        out["message_number"] = entry.message_number;
        out["action"] = entry.action;
        out["text"] = json_text(shown.text);
        out["inserts"] = json["inserts"];
        // Followed, each entry is a JSON object of its own, a line each.
        if (options.follow) {
          print_json(Json{{"log_of", node}, {"entry", out}});
        } else {
          entries.push_back(std::move(out));
        }
        continue;
      }
      const std::string line =
          local_time(entry.unix_time) + "  " + entry.origin + "  " + shown.message_id + ": " + shown.text;
      for (const auto& piece : wrap_line(line, "    ", width)) std::printf("%s\n", piece.c_str());
    }
    if (options.follow) std::fflush(stdout);
    return true;
  };
  if (!answered(node, ask_stream<ControlCommand::kLog>(node, request, each))) return kExitFailed;
  if (options.follow) {
    std::fprintf(stderr, "tavrinctl: node %s ended the connection\n", node.c_str());
    return kExitFailed;
  }
  if (options.json) print_json(Json{{"log_of", node}, {"entries", entries}});
  return kExitOk;
}

int command_sideinfo(const Options& options) {
  const auto& w = options.words;
  std::string node;
  if (!w.empty() && w[0] == "define") {
    if (w.size() != 5) return usage_error("sideinfo define: say NAME PARTNER_LU MODE TP_NAME");
    if (options.json) return usage_error("sideinfo define takes no option --json");
    if (!choose_node(options, node)) return kExitFailed;
    wire::Empty reply;
    const wire::SideInfo entry{w[1], w[2], w[3], w[4]};
    if (!answered(node, ask<ControlCommand::kSideInfoDefine>(node, entry, reply))) return kExitFailed;
    std::printf("side information %s defined\n", w[1].c_str());
    return kExitOk;
  }
  if (!w.empty() && w[0] == "delete") {
    if (w.size() != 2) return usage_error("sideinfo delete: name one entry");
    if (options.json) return usage_error("sideinfo delete takes no option --json");
    if (!choose_node(options, node)) return kExitFailed;
    wire::Empty reply;
    if (!answered(node, ask<ControlCommand::kSideInfoDelete>(node, {w[1]}, reply))) return kExitFailed;
    std::printf("side information %s deleted\n", w[1].c_str());
    return kExitOk;
  }
  if (!w.empty()) return usage_error("sideinfo: unknown word " + w[0] + " (define or delete)");
  if (!choose_node(options, node)) return kExitFailed;
  wire::SideInfoReply reply;
  if (!answered(node, ask<ControlCommand::kSideInfoList>(node, {}, reply))) return kExitFailed;
  if (options.json) {
    print_json(Json{{"sideinfo_of", node}, {"entries", to_json(reply.entries)}});
    return kExitOk;
  }
  std::vector<std::vector<std::string>> table = {{"destination", "partner LU", "mode name", "TP name"}};
  for (const auto& e : reply.entries) {
    table.push_back({e.sym_dest_name, e.fq_partner_lu_name, e.mode_name, e.tp_name});
  }
  print_table(table);
  return kExitOk;
}

namespace {

// A number in decimal or 0x hex, within most.
bool read_number(const std::string& text, std::uint64_t most, std::uint64_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0' && value <= most;
}

void print_faults(const std::vector<wire::FaultInfo>& faults) {
  if (faults.empty()) std::printf("no faults injected\n");
  for (const auto& fault : faults) std::printf("%s\n", fault_text(fault).c_str());
}

}  // namespace

int command_inject(const Options& options) {
  std::string node;
  if (options.clear) {
    if (!options.words.empty()) return usage_error("inject --clear: unexpected argument " + options.words[0]);
    if (!choose_node(options, node)) return kExitFailed;
    wire::FaultsReply reply;
    if (!answered(node, ask<ControlCommand::kInjectClear>(node, {}, reply))) return kExitFailed;
    std::printf("faults cleared\n");
    return kExitOk;
  }
  if (options.words.empty()) return usage_error("inject: say verb=OPCODE or call=NAME");
  wire::FaultInfo fault;
  bool codes = false;
  for (const auto& word : options.words) {
    const auto equals = word.find('=');
    if (equals == std::string::npos) return usage_error("inject: expected key=value, got " + word);
    const std::string key = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    std::uint64_t number = 0;
    if (key == "program") {
      fault.program = value;
    } else if (key == "call") {
      fault.interface = "call";
      fault.call_name = value;
    } else if (key == "rc") {
      char* end = nullptr;
      errno = 0;
      const long rc = std::strtol(value.c_str(), &end, 0);
      if (value.empty() || errno != 0 || *end != '\0' || rc < INT32_MIN || rc > INT32_MAX) {
        return usage_error("inject: bad number in " + word);
      }
      fault.return_code = static_cast<std::int32_t>(rc);
      codes = codes || rc != 0;
    } else if (key == "verb" || key == "count" || key == "primary" || key == "secondary" ||
               key == "sense") {
      const std::uint64_t most = key == "verb" || key == "primary" ? 0xFFFF
                                 : key == "count"                 ? 1000000
                                                                  : 0xFFFFFFFF;
      if (!read_number(value, most, number)) return usage_error("inject: bad number in " + word);
      if (key == "verb") {
        fault.interface = "verb";
        fault.opcode = static_cast<std::uint32_t>(number);
      } else if (key == "count") {
        if (number == 0) return usage_error("inject: count is 1 or more");
        fault.remaining = static_cast<std::uint32_t>(number);
      } else {
        (key == "primary" ? fault.primary_rc : key == "secondary" ? fault.secondary_rc : fault.sense_data) =
            static_cast<std::uint32_t>(number);
        codes = codes || number != 0;
      }
    } else {
      return usage_error("inject: unknown key " + key);
    }
  }
  if (fault.interface.empty()) return usage_error("inject: say verb=OPCODE or call=NAME");
  // A fault that answers no code would answer success without doing the work.
  if (!codes) {
    return usage_error(fault.interface == "call" ? "inject: say the return code to answer (rc=N)"
                                                 : "inject: say the codes to answer (primary=N, "
                                                   "secondary=N, sense=N)");
  }
  if (!choose_node(options, node)) return kExitFailed;
  wire::FaultsReply reply;
  if (!answered(node, ask<ControlCommand::kInject>(node, fault, reply))) return kExitFailed;
  print_faults(reply.faults);
  return kExitOk;
}

int command_faults(const Options& options) {
  if (const int bad = expect_no_words(options, "faults"); bad != kExitOk) return bad;
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::FaultsReply reply;
  if (!answered(node, ask<ControlCommand::kFaults>(node, {}, reply))) return kExitFailed;
  if (options.json) {
    print_json(Json{{"faults_of", node}, {"faults", to_json(reply.faults)}});
  } else {
    print_faults(reply.faults);
  }
  return kExitOk;
}

int command_am(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("am: say start or stop");
  if (w[0] != "start" && w[0] != "stop") return usage_error("am: unknown word " + w[0] + " (start or stop)");
  if (w.size() > 1) return usage_error("am " + w[0] + ": unexpected argument " + w[1]);
  if (w[0] == "stop" && options.wait_given) return usage_error("am stop takes no option --wait");
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::AttachManagerReply reply;
  const Answered answer = w[0] == "start" ? ask<ControlCommand::kAmStart>(node, {}, reply)
                                          : ask<ControlCommand::kAmStop>(node, {}, reply);
  if (!answered(node, answer)) return kExitFailed;
  // The attach manager starts at once: a wait for it is over when the node answers.
  if (options.json) {
    print_json(Json{{"node", node}, {"attach_manager", reply.attach_manager}});
  } else {
    std::printf("attach manager %s\n", reply.attach_manager.c_str());
  }
  return kExitOk;
}

namespace {

std::string outcome_text(const wire::LinkOutcome& link) {
  const auto period = link.adjacent_node_name.find('.');
  const std::string partner =
      period == std::string::npos ? link.adjacent_node_name : link.adjacent_node_name.substr(period + 1);
  if (link.outcome == wire::kLinkStarted) return "link " + link.link_name + " started";
  if (link.outcome == wire::kLinkWaitsForPartner) {
    return "link " + link.link_name + " started; " + link.link_name + " is connected by " + partner;
  }
  if (link.outcome == wire::kLinkConnectedByPartner) {
    return link.link_name + " is connected by " + partner;
  }
  if (link.outcome == wire::kLinkAlreadyActive) return "link " + link.link_name + " is active";
  if (link.outcome == wire::kLinkGoingDownNow) {
    return "link " + link.link_name + " goes down once its sessions are out of use";
  }
  if (link.outcome == wire::kLinkHeldDown) return "link " + link.link_name + " is held down";
  return "link " + link.link_name + " is " + link.outcome;
}

}  // namespace

int command_link(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("link: say start NAME, stop NAME, or --all for every link");
  if (w[0] != "start" && w[0] != "stop") {
    return usage_error("link: unknown word " + w[0] + " (start or stop)");
  }
  const std::string what = "link " + w[0];
  if (options.all && w.size() > 1) return usage_error(what + " --all: unexpected argument " + w[1]);
  if (!options.all && w.size() < 2) return usage_error(what + ": name a link, or say --all");
  if (w.size() > 2) return usage_error(what + ": unexpected argument " + w[2]);
  if (w[0] == "start" && options.now) return usage_error("link start takes no option --now");
  if (w[0] == "stop" && options.wait_given) return usage_error("link stop takes no option --wait");
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  const std::string name = options.all ? std::string() : w[1];
  wire::LinkControlReply reply;
  const Answered answer =
      w[0] == "start"
          ? ask<ControlCommand::kLinkStart>(node, {name, options.all, options.wait_ms}, reply, nullptr,
                                            std::chrono::milliseconds(options.wait_ms))
          : ask<ControlCommand::kLinkStop>(node, {name, options.all, options.now}, reply);
  if (!answered(node, answer)) return kExitFailed;
  if (options.json) {
    Json json = to_json(reply);
    json["node"] = node;
    print_json(json);
  } else {
    for (const auto& link : reply.links) std::printf("%s\n", outcome_text(link).c_str());
  }
  if (reply.waited_out) {
    for (const auto& link : reply.links) {
      if (link.state == wire::kLinkActive) continue;
      std::fprintf(stderr, "tavrinctl: link %s is not active after %s s (it is %s)\n",
                   link.link_name.c_str(), options.wait.c_str(), link.state.c_str());
    }
    return kExitFailed;
  }
  return kExitOk;
}

int command_x25(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("x25: say fail LINK");
  if (w[0] != "fail") return usage_error("x25: unknown word " + w[0] + " (fail)");
  if (w.size() != 2) return usage_error("x25 fail: name one X.25 link");
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::Empty reply;
  if (!answered(node, ask<ControlCommand::kX25Fail>(node, {w[1]}, reply))) return kExitFailed;
  std::printf("X.25 link %s failed\n", w[1].c_str());
  return kExitOk;
}

int command_service(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("service: say start NAME or stop NAME");
  if (w[0] != "start" && w[0] != "stop") {
    return usage_error("service: unknown word " + w[0] + " (start or stop)");
  }
  if (w.size() != 2) return usage_error("service " + w[0] + ": name one service");
  if (w[0] == "start" && options.now) return usage_error("service start takes no option --now");
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::ServicesReply reply;
  const Answered answer = w[0] == "start"
                              ? ask<ControlCommand::kServiceStart>(node, {w[1], false}, reply)
                              : ask<ControlCommand::kServiceStop>(node, {w[1], options.now}, reply);
  if (!answered(node, answer)) return kExitFailed;
  for (const auto& service : reply.services) {
    std::printf("service %s (%u): %s\n", service.name.c_str(), service.number, service.state.c_str());
  }
  return kExitOk;
}

int command_cnos(const Options& options) {
  if (options.words.size() != 2 && options.words.size() != 3) {
    return usage_error("cnos: say LU PARTNER [MODE] --limit N");
  }
  if (options.limit.empty()) return usage_error("cnos: say --limit N");
  std::uint64_t limit = 0;
  if (!read_number(options.limit, 32767, limit) ||
      options.limit.find_first_not_of("0123456789") != std::string::npos) {
    return usage_error("cnos: --limit takes a session limit, 0 to 32767, not " + options.limit);
  }
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::CnosRequest request;
  request.lu_alias = options.words[0];
  request.partner_lu_alias = options.words[1];
  if (options.words.size() == 3) request.mode_name = options.words[2];
  request.limit = static_cast<std::uint32_t>(limit);
  request.wait_ms = options.wait_ms;
  // The node answers once the partner's node has: it waits for the link, then for the answer
  // or for the sessions in use to end, two minutes at most; a wait asked comes on top.
  constexpr std::chrono::milliseconds kCnosNodeBound{120000};
  const auto bound = kCnosNodeBound + std::chrono::milliseconds(options.wait_ms);
  wire::CnosReply reply;
  if (!answered(node, ask<ControlCommand::kCnos>(node, request, reply, nullptr, bound))) {
    return kExitFailed;
  }
  if (options.json) {
    Json json = to_json(reply);
    json["node"] = node;
    print_json(json);
  } else {
    std::printf("session limit %u %s - %s %s\n", reply.session_limit, reply.fq_lu_name.c_str(),
                reply.fq_partner_lu_name.c_str(),
                reply.mode_name.empty() ? "on every mode" : ("on mode " + reply.mode_name).c_str());
  }
  return kExitOk;
}

int command_keyhash(const Options& options) {
  if (options.words.size() != 1) return usage_error("keyhash: give one key");
  std::printf("management_key_hash = \"%s\"\n",
              config::management_key_hash(config::management_key_of(options.words[0])).c_str());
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
  const std::string hash = config::user_password_hash(password);
  OPENSSL_cleanse(password.data(), password.size());
  if (hash.empty()) {
    std::fputs("tavrinctl: hash-password: no random salt could be had\n", stderr);
    return kExitFailed;
  }
  std::printf("password_hash = \"%s\"\n", hash.c_str());
  return kExitOk;
}


}  // namespace tavrin::ctl
