// tavrinctl display: asks the node for DISPLAY sections and shows them as tables, one per
// section, or as one JSON object for scripts. The field names are those of tavrin/display/
// (session_entry.h for the sessions), in words in the tables and in snake case in JSON.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "commands.h"
#include "control_client.h"
#include "display_decode.h"
#include "json_fields.h"
#include "text_layout.h"
#include "tavrin/blocks/display.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

namespace td = tavrin::display;

using Table = std::vector<std::vector<std::string>>;  // the first row names the columns

// Each line goes to printf as an argument of "%s", so a percent sign inside a name is printed as
// it stands and never read as a format.
void print_table(const Table& table) {
  for (const auto& line : table_lines(table, output_width())) std::printf("%s\n", line.c_str());
}

// One session's fields, in the order of session_entry.h: the table's words, the JSON name, the
// value as text, and whether the value is a number in JSON.
struct Field {
  // Both names point at string literals, so a Field owns only its value and can be copied freely.
  const char* words;
  const char* json;
  // Numbers are kept as decimal text too: the tables print it unchanged and json_section turns it
  // back into a number.
  std::string value;
  // May be true only where the value was made by n() in session_fields, because json_section
  // passes such values to std::stoull. A hex text such as "00A1" marked as a number would come out
  // as 0, and one that starts with a letter would throw.
  bool number;
};

// Both the table and the JSON object of a session are built from this one list, so a field added
// here shows up in both. The order counts as well: Json is an ordered_json, which keeps its keys
// in the order they were inserted.
std::vector<Field> session_fields(const SessionRow& s) {
  // The parameter is 64 bits wide so that one helper serves the one-byte pacing values and the
  // byte counters, which may pass 4294967295.
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  std::vector<Field> fields = {
      {"session id", "session_id", s.session_id, false},
      {"conversation id", "conversation_id", n(s.conversation_id), true},
      {"LU alias", "lu_alias", s.lu_alias, false},
      {"partner LU alias", "partner_lu_alias", s.partner_lu_alias, false},
      {"mode name", "mode_name", s.mode_name, false},
      {"send RU size", "send_ru_size", n(s.send_ru_size), true},
      {"receive RU size", "receive_ru_size", n(s.receive_ru_size), true},
      {"send pacing", "send_pacing", n(s.send_pacing), true},
      {"receive pacing", "receive_pacing", n(s.receive_pacing), true},
      {"link name", "link_name", s.link_name, false},
      {"destination address", "destination_address", n(s.destination_address), true},
      {"origin address", "origin_address", n(s.origin_address), true},
      {"address assignor", "address_assignor", s.address_assignor, false},
      {"session type", "session_type", s.session_type, false},
      {"session state", "session_state", s.session_state, false},
      {"PCID", "pcid", s.pcid, false},
      {"PCID CP name", "pcid_cp_name", s.pcid_cp_name, false},
      {"session correlator", "session_correlator", s.session_correlator, false},
      {"FQ LU name", "fq_lu_name", s.fq_lu_name, false},
      {"FQ partner LU name", "fq_partner_lu_name", s.fq_partner_lu_name, false},
      {"FM profile", "fm_profile", n(s.fm_profile), true},
  };
  // For a short entry the counters are left out altogether, not shown as zeros, so a reader can
  // tell "not reported" from "nothing sent".
  if (!s.long_form) return fields;
  const std::vector<Field> counters = {
      {"pacing type", "pacing_type", s.pacing_type, false},
      {"data bytes sent", "data_bytes_sent", n(s.data_bytes_sent), true},
      {"data bytes received", "data_bytes_received", n(s.data_bytes_received), true},
      {"data RUs sent", "data_rus_sent", n(s.data_rus_sent), true},
      {"data RUs received", "data_rus_received", n(s.data_rus_received), true},
      {"control RUs sent", "control_rus_sent", n(s.control_rus_sent), true},
      {"control RUs received", "control_rus_received", n(s.control_rus_received), true},
  };
  fields.insert(fields.end(), counters.begin(), counters.end());
  return fields;
}

// Prints a heading, then whatever decode_section managed to read. A section that was cut short
// still shows its complete rows, with the remark at the end.
void print_section(const DecodedSection& d) {
  switch (d.number) {
    case td::kSectionNode:
      std::printf("Node\n");
      print_table({{"network ID", "node name"}, {d.node.network_id, d.node.node_name}});
      break;
    case td::kSectionLus: {
      std::printf("LUs, partners and modes\n");
      Table table = {{"LU alias", "partner LU alias", "mode name"}};
      for (const auto& lu : d.lus) {
        // The "-" rows keep an LU without partners, and below it a partner without modes, in the
        // table, as the loops would otherwise add nothing for them. LU A with partner B in modes
        // M1 and M2 and partner C without modes gives three rows: A B M1, A B M2, A C -.
        if (lu.partners.empty()) table.push_back({lu.lu_alias, "-", "-"});
        for (const auto& p : lu.partners) {
          if (p.modes.empty()) table.push_back({lu.lu_alias, p.partner_lu_alias, "-"});
          for (const auto& m : p.modes) table.push_back({lu.lu_alias, p.partner_lu_alias, m});
        }
      }
      print_table(table);
      break;
    }
    case td::kSectionSessions: {
      // This is the number of sessions actually read, which is lower than d.entry_count when the
      // section ends early.
      std::printf("Sessions: %zu\n", d.sessions.size());
      for (std::size_t i = 0; i < d.sessions.size(); ++i) {
        std::printf("  session %zu\n", i + 1);
        Table table = {{"field", "value"}};
        for (const auto& f : session_fields(d.sessions[i])) table.push_back({f.words, f.value});
        // The column names are left out: each line names its field.
        std::size_t width = 0;
        // Row 0 holds the column names and is skipped here and in the print loop. The longest name
        // sets the width: 19 for a short entry ("destination address") and 20 for a long one
        // ("control RUs received").
        for (std::size_t r = 1; r < table.size(); ++r) width = std::max(width, table[r][0].size());
        for (std::size_t r = 1; r < table.size(); ++r) {
          // The "*" in the format takes an int, hence the cast from size_t. With width 19 every
          // value starts after 4 + 19 + 2 = 25 characters.
          std::printf("    %-*s  %s\n", static_cast<int>(width), table[r][0].c_str(),
                      table[r][1].c_str());
        }
      }
      break;
    }
    case td::kSectionLinks: {
      std::printf("Links\n");
      Table table = {{"link name", "adjacent node name", "state"}};
      for (const auto& l : d.links) table.push_back({l.link_name, l.adjacent_node_name, l.state});
      print_table(table);
      break;
    }
    case td::kSectionX25Links: {
      std::printf("X.25 links\n");
      Table table = {{"link name", "kind", "state"}};
      for (const auto& l : d.x25_links) table.push_back({l.link_name, l.kind, l.state});
      print_table(table);
      break;
    }
    // The entries of other sections are not decoded, so the count from the header is all there is
    // to show.
    default: std::printf("Section %u: %u entries\n", d.number, d.entry_count); break;
  }
  if (d.cut_short) std::printf("  (the section ends inside an entry)\n");
}

// One section in JSON: its key and value.
std::pair<std::string, Json> json_section(const DecodedSection& d) {
  switch (d.number) {
    case td::kSectionNode:
      return {"node", Json{{"network_id", json_text(d.node.network_id)},
                           {"node_name", json_text(d.node.node_name)}}};
    case td::kSectionLus: {
      // Starting from Json::array() makes an empty list come out as []; a Json left at its default
      // would be null. The partner and mode lists below are built the same way.
      Json lus = Json::array();
      for (const LuRow& lu : d.lus) {
        Json partners = Json::array();
        for (const PartnerRow& p : lu.partners) {
          Json modes = Json::array();
          for (const auto& m : p.modes) modes.push_back(json_text(m));
          partners.push_back({{"partner_lu_alias", json_text(p.partner_lu_alias)}, {"modes", modes}});
        }
        lus.push_back({{"lu_alias", json_text(lu.lu_alias)}, {"partners", partners}});
      }
      return {"lus", lus};
    }
    case td::kSectionSessions: {
      Json sessions = Json::array();
      for (const SessionRow& s : d.sessions) {
        Json session = Json::object();
        for (const auto& f : session_fields(s)) {
          // Reverses the std::to_string of session_fields. An unsigned 64-bit counter passes
          // through both conversions without loss.
          session[f.json] = f.number ? Json(std::stoull(f.value)) : Json(json_text(f.value));
        }
        sessions.push_back(std::move(session));
      }
      return {"sessions", sessions};
    }
    case td::kSectionLinks: {
      Json links = Json::array();
      for (const LinkRow& l : d.links) {
        links.push_back({{"link_name", json_text(l.link_name)},
                         {"adjacent_node_name", json_text(l.adjacent_node_name)},
                         {"state", json_text(l.state)}});
      }
      return {"links", links};
    }
    case td::kSectionX25Links: {
      Json links = Json::array();
      for (const X25LinkRow& l : d.x25_links) {
        links.push_back({{"link_name", json_text(l.link_name)}, {"kind", json_text(l.kind)},
                         {"state", json_text(l.state)}});
      }
      return {"x25_links", links};
    }
    default:
      // The number is part of the key, so several sections of this kind stay apart in one object,
      // section 7 as "section_7" for example.
      return {"section_" + std::to_string(d.number), Json{{"entry_count", d.entry_count}}};
  }
}

// A section named in words or by its number.
bool section_number(const std::string& word, std::string& number) {
  // "partners" and "modes" lead to the same section as "lus", since its entries nest all three.
  static const std::pair<const char*, unsigned> kNames[] = {
      {"node", td::kSectionNode},        {"lus", td::kSectionLus},
      {"partners", td::kSectionLus},     {"modes", td::kSectionLus},
      {"sessions", td::kSectionSessions}, {"links", td::kSectionLinks},
      {"x25", td::kSectionX25Links}};
  for (const auto& [name, n] : kNames) {
    if (word == name) {
      // Handed back as text, so that a name and a typed number go through the same length check
      // and conversion in command_display.
      number = std::to_string(n);
      return true;
    }
  }
  // Only digits pass. A sign or a blank, which std::stoul would accept, is refused here, and so is
  // an empty word, on which it would throw.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
  number = word;
  return true;
}

}  // namespace

// Checks all words before a node is chosen, so bad usage is reported without any request being
// sent. After that one request carries all the sections, and the reply is decoded once for either
// form of output.
int command_display(const Options& options) {
  wire::DisplayRequest request;
  for (const auto& word : options.words) {
    std::string number;
    // Six digits give at most 999999, which fits the 32-bit section number and keeps std::stoul
    // from throwing. Leading zeros count towards the six.
    if (!section_number(word, number) || number.size() > 6) {
      return usage_error("display: unknown section " + word +
                         " (node, lus, sessions, links, x25 or a number)");
    }
    request.sections.push_back(static_cast<std::uint32_t>(std::stoul(number)));
  }
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::DisplayReply reply;
  // The reply is used only once answered() has accepted the result of the exchange; otherwise the
  // command ends here with nothing printed to standard output by this function.
  if (!answered(node, ask<wire::ControlCommand::kDisplay>(node, request, reply))) return kExitFailed;
  std::vector<DecodedSection> sections;
  for (const auto& section : reply.sections) {
    sections.push_back(decode_section(section.number, section.bytes));
  }
  if (options.json) {
    // "node" is section 0; the node that answered is "display_of".
    Json json = Json::object();
    json["display_of"] = node;
    for (const auto& d : sections) {
      auto [key, value] = json_section(d);
      // A key that comes twice keeps only its last value, so two copies of one section in the
      // reply give one member here but two tables in the text form.
      json[key] = std::move(value);
    }
    print_json(json);
    return kExitOk;
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) std::printf("\n");
    print_section(sections[i]);
  }
  return kExitOk;
}

}  // namespace tavrin::ctl
