// tavrinctl explain: what a code means and what usually causes it, from the tables beside the
// codes (tavrin/code_meanings.h). The words say which kind of code:
//   PRIMARY SECONDARY   an APPC primary and secondary return code, 4 and 8 hex digits
//   PRIMARY             an APPC primary return code alone, 4 hex digits
//   SENSE               an SNA sense code, 8 hex digits
//   RC                  a CPI-C return code, in decimal (1 or 2 digits), or its name CM_...
// Needs no node.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "json_fields.h"
#include "tavrin/code_meanings.h"
#include "text_layout.h"

namespace tavrin::ctl {
namespace {

namespace mn = tavrin::meanings;

// The digits argument is the exact width of a bare code but only the upper limit after a 0x: with
// 8 digits "0x3" gives 3, while "0003" is refused and passes only with 4. The value is written
// only on success.
bool hex_of(const std::string& text, std::size_t digits, std::uint32_t& value) {
  std::string t = text;
  if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
  // At most 8 digits remain, so the result fits 32 bits. The character test also keeps out signs
  // and blanks, which strtoul would accept.
  if (t.empty() || t.size() > digits || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  // Equal sizes mean that no prefix was cut off above.
  if (text.size() != digits && t.size() == text.size()) return false;  // exact width unless 0x
  value = static_cast<std::uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
  return true;
}

// One code ready to show, the common form for the text and the JSON output. An empty name stands
// for an unknown code, and a cause of "-" for none given.
struct Explained {
  std::string kind;  // "APPC primary", "APPC secondary", "sense", "CPI-C"
  std::string code;
  std::string name;
  std::string meaning;
  std::string cause;
};

// The cause is passed on even when it is "-", which the text output drops, so every object has the
// same five keys.
Json json_of(const Explained& e) {
  return {{"kind", e.kind}, {"code", e.code}, {"name", e.name}, {"meaning", e.meaning},
          {"usual_cause", e.cause}};
}

// Pads with zeros to the given width: 3 with 4 digits gives "0003". The widths used are 4 and 8,
// and a 32-bit value needs no more than 8, so the buffer is ample.
std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Returns a pointer into the table itself, to the first row with the code, or null; the callers
// must test it before use.
const mn::Meaning* find(const auto& table, std::uint32_t code) {
  for (const auto& row : table) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

// Collects the explanations in found first and prints them at the end, so an unknown primary or
// lone code fails with nothing on standard output.
int command_explain(const Options& options) {
  const auto& w = options.words;
  if (w.empty() || w.size() > 2) {
    return usage_error("explain: give a primary code and a secondary one, a sense code or a "
                       "CPI-C return code");
  }
  std::vector<Explained> found;
  std::uint32_t primary = 0, secondary = 0;
  if (w.size() == 2) {
    if (!hex_of(w[0], 4, primary) || !hex_of(w[1], 8, secondary)) {
      return usage_error("explain: a primary code is 4 hex digits and a secondary one 8, not " +
                         w[0] + " " + w[1]);
    }
    const mn::Meaning* p = find(mn::kPrimary, primary);
    if (p == nullptr) {
      std::fprintf(stderr, "tavrinctl: explain: no primary code %s is known\n", hex(primary, 4).c_str());
      return kExitFailed;
    }
    found.push_back({"APPC primary", hex(primary, 4), p->name, p->meaning, p->cause});
    bool known = false;
    // A secondary code has its meaning only together with its primary, so both must match. The
    // loop does not stop at a match: if several rows share the pair, all are listed.
    for (const auto& s : mn::kSecondary) {
      if (s.primary == primary && s.secondary == secondary) {
        found.push_back({"APPC secondary", hex(secondary, 8), s.name, s.meaning, s.cause});
        known = true;
      }
    }
    // A secondary code missing from the table for this primary may still be a sense code, so that
    // table is tried next.
    if (!known) {
      if (const mn::Meaning* sense = find(mn::kSense, secondary)) {
        found.push_back({"sense", hex(secondary, 8), sense->name, sense->meaning, sense->cause});
        known = true;
      }
    }
    // A zero that neither table knows is dropped without a word. Any other unknown secondary is
    // listed as such, and the command still succeeds because the primary was explained.
    if (!known && secondary != 0) {
      found.push_back({"APPC secondary", hex(secondary, 8), "", "not known with this primary code", "-"});
    }
  } else {
    const std::string& word = w[0];
    std::uint32_t value = 0;
    // Two digits at most, so a decimal code cannot be confused with a bare hex code of 4 or 8:
    // "20" is the CPI-C code 20, not hex 20.
    const bool decimal = word.size() <= 2 && word.find_first_not_of("0123456789") == std::string::npos;
    if (decimal || word.rfind("CM_", 0) == 0) {
      const mn::Meaning* c = nullptr;
      for (const auto& row : mn::kCpic) {
        // std::stoul runs only when the word is decimal; for a CM_ name it would throw.
        if ((decimal && row.code == std::stoul(word)) || word == row.name) c = &row;
      }
      if (c == nullptr) {
        std::fprintf(stderr, "tavrinctl: explain: no CPI-C return code %s is known\n", word.c_str());
        return kExitFailed;
      }
      found.push_back({"CPI-C", std::to_string(c->code), c->name, c->meaning, c->cause});
    } else if (hex_of(word, 8, value)) {
      const mn::Meaning* s = find(mn::kSense, value);
      if (s == nullptr) {
        std::fprintf(stderr, "tavrinctl: explain: no sense code %s is known\n", hex(value, 8).c_str());
        return kExitFailed;
      }
      found.push_back({"sense", hex(value, 8), s->name, s->meaning, s->cause});
    } else if (hex_of(word, 4, value)) {
      const mn::Meaning* p = find(mn::kPrimary, value);
      if (p == nullptr) {
        std::fprintf(stderr, "tavrinctl: explain: no primary code %s is known\n", hex(value, 4).c_str());
        return kExitFailed;
      }
      found.push_back({"APPC primary", hex(value, 4), p->name, p->meaning, p->cause});
    } else {
      return usage_error("explain: " + word + " is no code (4 or 8 hex digits, or a CPI-C return "
                         "code in decimal or by its name)");
    }
  }
  if (options.json) {
    // Always a list under "codes", even for a single code, so scripts can read every answer the
    // same way.
    Json list = Json::array();
    for (const auto& e : found) list.push_back(json_of(e));
    print_json(Json{{"codes", list}});
    return kExitOk;
  }
  const std::size_t width = output_width();
  auto line = [width](const std::string& text, const char* continuation) {
    for (const auto& piece : wrap_line(text, continuation, width)) std::printf("%s\n", piece.c_str());
  };
  for (const auto& e : found) {
    line(e.kind + " " + e.code + " " + e.name + ": " + e.meaning, "    ");
    // Skips the line for a code without a cause, such as the unknown secondary added above.
    if (e.cause != "-") line("  usual cause: " + e.cause, "    ");
  }
  return kExitOk;
}

}  // namespace tavrin::ctl
