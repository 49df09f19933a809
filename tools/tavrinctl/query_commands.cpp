// The queries operators reach for, each a table or --json: links (state, since when, counters,
// last error), modes (session limits per LU pair), tps (definitions and running instances),
// conversations (each active one); and session stop. Each asks the node with its typed request
// and lays the reply out; the JSON is the reply itself, keyed by the node's field names.

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "commands.h"
#include "json_fields.h"
#include "status_report.h"
#include "text_layout.h"

namespace tavrin::ctl {
namespace {

using wire::ControlCommand;
using Table = std::vector<std::vector<std::string>>;

// Turns a stray word into a usage error that names the first one. The commands return its value as
// their exit status, so it has to stay kExitOk when there are no words.
int expect_no_words(const Options& options, const char* command) {
  if (options.words.empty()) return kExitOk;
  return usage_error(std::string(command) + ": unexpected argument " + options.words[0]);
}

// Column widths depend on all rows, so a table is collected in full and laid out here in one go.
void print_table(const Table& table) {
  for (const auto& row : table_lines(table, output_width())) std::printf("%s\n", row.c_str());
}

// How long ago, in the largest unit that fits: "42s", "5m", "3h", "2d".
std::string age(std::int64_t since) {
  // A start time ahead of this machine's clock would give a negative age; it is shown as 0s.
  const std::int64_t seconds = std::max<std::int64_t>(0, std::time(nullptr) - since);
  // Each unit is kept until there are two of the next, so that little is lost in rounding down:
  // 119 seconds stays "119s" and 120 becomes "2m", 7199 gives "119m" and 7200 gives "2h", and days
  // start at 172800 with "2d".
  if (seconds < 120) return std::to_string(seconds) + "s";
  if (seconds < 7200) return std::to_string(seconds / 60) + "m";
  if (seconds < 172800) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

// Asks one node a query with no request fields; prints the failure and returns false.
template <ControlCommand command>
bool query(const Options& options, const char* name, std::string& node,
           typename wire::ControlTypes<command>::Reply& reply) {
  // Words are checked before a node is chosen, so a mistyped command is refused without asking a
  // node anything.
  if (expect_no_words(options, name) != kExitOk) return false;
  if (!choose_node(options, node)) return false;
  // The node and the reply are handed back through the references; the caller may use the reply
  // only after true.
  return answered(node, ask<command>(node, {}, reply));
}

// A query's JSON: the node asked under "<name>_of", then the reply's own members.
void print_reply_json(const std::string& of, const std::string& node, const Json& reply) {
  Json json = Json::object();
  json[of] = node;
  // The members are copied to the top level beside the node's name, not nested under a key. A
  // member with the same name as of would replace it, so the two must differ.
  for (const auto& [key, value] : reply.items()) json[key] = value;
  print_json(json);
}

}  // namespace

int command_links(const Options& options) {
  std::string node;
  wire::LinksReply reply;
  // query makes the same check but can only say false. Testing here first lets a stray word end
  // with the usage status and not with kExitFailed; the other queries do the same.
  if (!options.words.empty()) return expect_no_words(options, "links");
  if (!query<ControlCommand::kLinks>(options, "links", node, reply)) return kExitFailed;
  // JSON leaves before any layout, so it does not depend on the output width.
  if (options.json) {
    print_reply_json("links_of", node, to_json(reply));
    return kExitOk;
  }
  // A block for each link: its state on the first line, then a fact a line.
  const std::size_t width = output_width();
  // Each fact goes through the wrapper, so a long address or error text continues on lines
  // indented by six.
  auto line = [width](const std::string& text) {
    for (const auto& piece : wrap_line(text, "      ", width)) std::printf("%s\n", piece.c_str());
  };
  for (const auto& link : reply.links) {
    // The start time is optional in the reply, and without it the line ends after the state.
    line("link " + link.link_name + " to " + link.adjacent_node_name + ": " + link_state_text(link) +
         (link.since ? " since " + local_time(*link.since) : std::string()));
    line(std::string("  address     ") + (link.connects ? "connects to " : "listens at ") + link.address +
         (link.encrypted ? ", encrypted" : ""));
    line("  came up     " + std::to_string(link.times_up) + (link.times_up == 1 ? " time" : " times"));
    line("  messages    " + std::to_string(link.messages_sent) + " sent, " +
         std::to_string(link.messages_received) + " received");
    line("  sessions    " + std::to_string(link.session_count) + ", conversations " +
         std::to_string(link.conversation_count));
    // The dash shows that there is no error text, where a blank could look like output cut short.
    line("  last error  " + (link.last_error.empty() ? std::string("-") : link.last_error));
  }
  return kExitOk;
}

int command_modes(const Options& options) {
  std::string node;
  wire::ModesReply reply;
  if (!options.words.empty()) return expect_no_words(options, "modes");
  if (!query<ControlCommand::kModes>(options, "modes", node, reply)) return kExitFailed;
  if (options.json) {
    print_reply_json("modes_of", node, to_json(reply));
    return kExitOk;
  }
  // The header is the first row, and each row pushed below must have its cells in this order and
  // number.
  Table table = {{"LU", "partner LU", "mode", "limit", "winners", "active", "CNOS"}};
  for (const auto& m : reply.modes) {
    table.push_back({m.fq_lu_name, m.fq_partner_lu_name + " (" + m.partner_lu_alias + ")",
                     m.mode_name, std::to_string(m.session_limit),
                     std::to_string(m.contention_winners), std::to_string(m.active_sessions),
                     m.cnos_pending ? "pending" : "-"});
  }
  print_table(table);
  return kExitOk;
}

int command_tps(const Options& options) {
  std::string node;
  wire::TpsReply reply;
  if (!options.words.empty()) return expect_no_words(options, "tps");
  if (!query<ControlCommand::kTps>(options, "tps", node, reply)) return kExitFailed;
  if (options.json) {
    print_reply_json("tps_of", node, to_json(reply));
    return kExitOk;
  }
  Table table = {{"TP name", "start", "command", "running"}};
  for (const auto& tp : reply.tps) {
    // An instance list that is empty shows a dash. Otherwise the text starts empty, which is how
    // the loop knows to leave out the separator before the first instance.
    std::string running = tp.instances.empty() ? "-" : "";
    for (const auto& instance : tp.instances) {
      if (!running.empty()) running += "; ";
      // Instances share one cell, so a program running twice reads "pid 10 for A since ...; pid 11
      // for B since ...".
      running += "pid " + std::to_string(instance.pid) + " for " + instance.fq_partner_lu_name +
                 " since " + local_time(instance.started);
    }
    table.push_back({tp.tp_name, tp.start + (tp.builtin ? " (built in)" : ""),
                     tp.command.empty() ? "-" : tp.command, running});
  }
  print_table(table);
  return kExitOk;
}

int command_conversations(const Options& options) {
  std::string node;
  wire::ConversationsReply reply;
  if (!options.words.empty()) return expect_no_words(options, "conversations");
  if (!query<ControlCommand::kConversations>(options, "conversations", node, reply)) {
    return kExitFailed;
  }
  if (options.json) {
    print_reply_json("conversations_of", node, to_json(reply));
    return kExitOk;
  }
  Table table = {{"id", "TP", "pid", "partner LU", "mode", "state", "sent", "received", "age"}};
  for (const auto& c : reply.conversations) {
    // Related facts share a cell to keep nine columns: the interface follows the TP name, and the
    // link follows the partner when the conversation has one.
    table.push_back({std::to_string(c.conversation_id), c.tp_name + " (" + c.interface + ")",
                     std::to_string(c.pid),
                     c.fq_partner_lu_name + (c.link_name.empty() ? "" : " over " + c.link_name),
                     c.mode_name, c.state, std::to_string(c.data_bytes_sent),
                     std::to_string(c.data_bytes_received), age(c.started)});
  }
  print_table(table);
  return kExitOk;
}

// Ends one session by its ID. The words are checked in full before a node is chosen, so a
// malformed request is a usage error and reaches no node.
int command_session(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("session: say stop ID");
  if (w[0] != "stop") return usage_error("session: unknown word " + w[0] + " (stop)");
  // The count covers both a missing ID and extra words, and it has to come before w[1] is read.
  if (w.size() != 2) return usage_error("session stop: name one session id");
  // Length and alphabet are both tested: 16 characters with a g among them fail, as do 15 good
  // digits. Either letter case passes, and the ID is sent as typed.
  if (w[1].size() != 16 || w[1].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return usage_error("session stop: a session id is 16 hex digits, not " + w[1]);
  }
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::SessionStopReply reply;
  // The ID is the request's one field. The success output below is reached only when the node has
  // answered and answered returned true.
  if (!answered(node, ask<ControlCommand::kSessionStop>(node, {w[1]}, reply))) return kExitFailed;
  if (options.json) {
    print_reply_json("node", node, to_json(reply));
  } else {
    std::printf("session %s ended\n", w[1].c_str());
  }
  return kExitOk;
}

}  // namespace tavrin::ctl
