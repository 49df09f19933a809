// make_c_headers: writes the C side of the SDK from the catalogue, at build time, so that no call
// list, value or block layout is written twice.
//
//   make_c_headers TEMPLATE_DIR OUTPUT_DIR
//
// writes, under OUTPUT_DIR:
//   include/cpic.h         the CPI-C calls in their C names (cminit, and CMINIT beside it), the
//                          pseudonym types and every value under its X/Open name
//                          (template cpic.h.in)
//   include/tavrin/appc.h  the verb control blocks as packed C structs with their sizes and
//                          offsets checked at compile time, the opcodes, the return codes and
//                          the block values, and the three verb entries (template appc.h.in)
//   c_calls.cpp            the C functions of cpic.h, each handing its parameters to the
//                          catalogue's direct call; compiled into libtavrin
//   libtavrin.map          the linker's version script: the names libtavrin exports, no other
//
// Calls and opcodes come from the catalogue's rows, grouped by their kinds, parameter lists from
// its shapes, values from the headers listed in c_constants.inc (extract_constants.cmake), block
// layouts from the named offsets of tavrin/blocks/. A verb of the catalogue with no C block here,
// two constants with one C name, or a block whose fields overlap stop the build with a message.
//
// Exit status 0, or 1 with the reason on standard error.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tavrin/catalogue.h"
#include "tavrin/codepage.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"
#include "tavrin/return_codes.h"

namespace {

namespace cat = tavrin::catalogue;
using namespace tavrin;

constexpr std::size_t kWidth = 100;  // the longest line written

// Failures are collected, not thrown: fail() prints its reason and sets this flag, and the
// generators carry on, so one run can report several problems. main() looks at the flag before it
// writes the first file.
bool g_failed = false;
void fail(const std::string& reason) {
  std::fprintf(stderr, "make_c_headers: %s\n", reason.c_str());
  g_failed = true;
}

// ---------------------------------------------------------------------------------------------
// Constants

struct Constant {
  // Kept as text from the macro's first argument, such as tavrin::rc. Its last part goes into the
  // C name, and whether it is empty decides which of the two headers the constant is written to.
  std::string scope;  // the C++ namespace, empty for the CPI-C values
  std::string name;
  long long value;
  // Measured from the C++ constant itself; c_value() uses it to choose how many hex digits a code
  // gets.
  int bits;  // 8, 16 or 32
  // Set on the first constant after a heading and empty on those that follow it, so a text here
  // marks the start of a group.
  std::string heading;
};

// Builds the list by including c_constants.inc between two macro definitions: a heading line sets
// the pending heading, a constant line adds one entry and clears it. The value is read as
// scope::name, so an empty scope becomes ::name, the global namespace, and the compiler supplies
// both value and size. The order of the included file is kept, and define_lines() groups by it.
std::vector<Constant> constants() {
  std::vector<Constant> list;
  std::string heading;
#define TAVRIN_C_HEADING(text) heading = text;
#define TAVRIN_C_CONSTANT(scope, name, ...)                                                      \
  list.push_back({#scope, #name, static_cast<long long>(scope::name),                          \
                  static_cast<int>(sizeof(scope::name) * 8), heading});                          \
  heading.clear();
#include "c_constants.inc"
#undef TAVRIN_C_CONSTANT
#undef TAVRIN_C_HEADING
  return list;
}

// kSendAndPrepToReceive -> SEND_AND_PREP_TO_RECEIVE.
std::string upper_snake(const std::string& name) {
  // The leading k is dropped only when a capital follows. c_name() also passes namespace names
  // through here, and one such as send_data comes out whole as SEND_DATA.
  std::string text = name.size() > 1 && name[0] == 'k' && std::isupper(name[1]) ? name.substr(1)
                                                                                  : name;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    // An underscore goes before a capital that follows a small letter or a digit, and not inside a
    // run of capitals: kConvId gives CONV_ID, while kTPName would give TPNAME.
    if (i > 0 && std::isupper(c) &&
        (std::islower(static_cast<unsigned char>(text[i - 1])) ||
         std::isdigit(static_cast<unsigned char>(text[i - 1])))) {
      out += '_';
    }
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

// The C name of a constant of a namespace: rc::kParameterCheck -> TAVRIN_RC_PARAMETER_CHECK.
std::string c_name(const Constant& c) {
  if (c.scope.empty()) return c.name;
  // Only the last part of the namespace counts: tavrin::display with kNewSectionCount gives
  // TAVRIN_DISPLAY_NEW_SECTION_COUNT. Two namespaces that end alike can therefore arrive at one C
  // name, which define_lines() reports.
  const std::size_t colon = c.scope.rfind("::");
  const std::string last = colon == std::string::npos ? c.scope : c.scope.substr(colon + 2);
  return "TAVRIN_" + upper_snake(last) + "_" + upper_snake(c.name);
}

std::string c_value(const Constant& c) {
  char text[32];
  // The rc and wr codes wider than a byte are written in hex at full width, the rest in decimal. A
  // value of 3 prints as 0x0003 for a 16-bit code, as 0x00000003U for a 32-bit one, and as plain 3
  // for an 8-bit one or a constant of another namespace.
  const bool code = c.scope == "tavrin::rc" || c.scope == "tavrin::wr";
  if (!code || c.bits == 8) {
    std::snprintf(text, sizeof text, "%lld", c.value);
  } else if (c.bits == 16) {
    std::snprintf(text, sizeof text, "0x%04llX", c.value);
  } else {
    std::snprintf(text, sizeof text, "0x%08llXU", c.value);
  }
  return text;
}

// A comment of full lines within kWidth, each line led by lead.
std::string comment(const std::string& text, const std::string& lead = "") {
  std::string out;
  std::string line = lead + "/*";
  std::stringstream words(text);
  std::string word;
  while (words >> word) {
    // The 1 is the space before the word and the 3 the closing mark with its space, so whichever
    // word turns out to be the last, the mark still fits behind it. A single word longer than a
    // line is not cut: it gets a line to itself and runs over.
    if (line.size() + 1 + word.size() + 3 > kWidth) {
      out += line + "\n";
      line = lead + " *";
    }
    line += " " + word;
  }
  return out + line + " */\n";
}

// A heading written for the C++ headers, in C names: kParameterCheck becomes the C name of that
// constant of the same namespace where there is one (TAVRIN_RC_PARAMETER_CHECK), else the field
// it names (kModeFlags: mode_flags).
std::string c_heading(const Constant& of, const std::vector<Constant>& list) {
  std::string out;
  const std::string& text = of.heading;
  for (std::size_t i = 0; i < text.size();) {
    // A name starts at a k with a capital after it and no letter or digit before it, so the k in
    // the middle of bookKeeper is left alone. What does not start a name is copied one character
    // at a time.
    const bool starts = text[i] == 'k' && i + 1 < text.size() &&
                        std::isupper(static_cast<unsigned char>(text[i + 1])) &&
                        (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word = text.substr(i, end - i);
    std::string name;
    // Only the heading's own namespace is searched, because the same k name may stand for another
    // constant elsewhere. The list is complete by now, so a heading may name a constant that comes
    // after it.
    for (const Constant& c : list) {
      if (c.scope == of.scope && c.name == word) name = c_name(c);
    }
    if (name.empty()) {
      name = upper_snake(word);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    out += name;
    i = end;
  }
  return out;
}

// `#define NAME VALUE` lines, a heading comment above each group: for cpic.h the values at file
// scope, for appc.h those of a namespace, each namespace's group apart.
std::string define_lines(const std::vector<Constant>& list, bool file_scope,
                         std::set<std::string>& taken) {
  std::string out;
  const std::string* scope = nullptr;
  for (const Constant& c : list) {
    // With file_scope true this keeps the constants without a namespace, for cpic.h; with false it
    // keeps the others, for appc.h. The two calls from main() thus divide one list between the
    // headers, leaving none out and writing none twice.
    if (c.scope.empty() != file_scope) continue;
    const std::string name = c_name(c);
    // main() passes the same set for both headers, so a C name must be unique across cpic.h and
    // appc.h together, not just within one of them.
    if (!taken.insert(name).second) fail("two constants have the C name " + name);
    if (!c.heading.empty()) {
      out += "\n" + comment(c_heading(c, list));
    } else if (scope == nullptr || *scope != c.scope) {
      const std::size_t colon = c.scope.rfind("::");
      out += "\n" + comment(colon == std::string::npos ? c.scope : c.scope.substr(colon + 2));
    }
    // Points into the caller's list, which outlives the loop. It is null until the first constant
    // has been written, so that one gets a group comment even without a heading; later ones
    // without a heading get one only where the namespace changes.
    scope = &c.scope;
    std::string line = "#define " + name;
    // Values line up at column 48, or follow after one space where the name is too long for that.
    // A 20-character name makes a line of 28 with the directive before it, and 20 spaces are
    // added.
    line.resize(std::max<std::size_t>(line.size() + 1, 48), ' ');
    out += line + c_value(c) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// CPI-C calls

#define TAVRIN_TEXT_OF(...) #__VA_ARGS__
// The second step is needed because # turns its argument into text unexpanded. Going through this
// macro first expands the parameter-list macro, so the text is the list itself and not the macro's
// name.
#define TAVRIN_TEXT(...) TAVRIN_TEXT_OF(__VA_ARGS__)

// A shape's parameter list with CM_INT32 for the form's integer.
std::string shape_parameters(cat::CallShape shape) {
  // The cases are generated from the catalogue's own list of shapes, so a shape added there needs
  // no edit here. The result is the comma-separated parameter list as text, which parameters()
  // takes apart. The empty return after the switch is for a value that is none of the listed
  // shapes.
  switch (shape) {
#define TAVRIN_SHAPE_TEXT(Shape) \
  case cat::CallShape::k##Shape: return TAVRIN_TEXT(TAVRIN_CPIC_PARAMS_##Shape(CM_INT32));
    TAVRIN_CPIC_SHAPES(TAVRIN_SHAPE_TEXT)
#undef TAVRIN_SHAPE_TEXT
  }
  return "";
}

// The pseudonym type of an integer parameter, by the parameter's name; CM_INT32 for the rest
// (lengths, counts). Every pseudonym is a CM_INT32, so a program may pass either.
const std::map<std::string, std::string>& pseudonyms() {
  // Keyed by the parameter's final name, after parameters() has put in the one from the call's
  // row. An integer whose name is not in the table simply stays a CM_INT32. The types on the right
  // are also those that pseudonym_typedefs() declares, so a new entry here brings its typedef with
  // it.
  static const std::map<std::string, std::string> table = {
      {"conversation_security_type", "CM_CONVERSATION_SECURITY_TYPE"},
      {"conversation_state", "CM_CONVERSATION_STATE"},
      {"conversation_type", "CM_CONVERSATION_TYPE"},
      {"data_received", "CM_DATA_RECEIVED_TYPE"},
      {"deallocate_type", "CM_DEALLOCATE_TYPE"},
      {"error_direction", "CM_ERROR_DIRECTION"},
      {"fill", "CM_FILL"},
      {"prepare_to_receive_type", "CM_PREPARE_TO_RECEIVE_TYPE"},
      {"receive_type", "CM_RECEIVE_TYPE"},
      {"request_to_send_received", "CM_REQUEST_TO_SEND_RECEIVED"},
      {"return_code", "CM_RETURN_CODE"},
      {"return_control", "CM_RETURN_CONTROL"},
      {"send_type", "CM_SEND_TYPE"},
      {"status_received", "CM_STATUS_RECEIVED"},
      {"sync_level", "CM_SYNC_LEVEL"},
  };
  return table;
}

struct Parameter {
  std::string type;  // "const CM_SEND_TYPE *"
  std::string name;
};

// The parameters of a call: the shape's list, the generic names of a set or extract call
// (value, text, text_length) given the row's names, integers given their pseudonyms.
std::vector<Parameter> parameters(const cat::Call& call) {
  std::vector<Parameter> out;
  std::stringstream list(shape_parameters(call.shape));
  std::string item;
  while (std::getline(list, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    // The name is the run of letters, digits and underscores that ends the item, and what stands
    // before it is the type. "CM_INT32* value" splits into "CM_INT32*" and "value"; written as
    // "CM_INT32 *value" it gives the same pair once the space before the star is removed below.
    std::size_t start = item.size();
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(item[start - 1])) ||
                         item[start - 1] == '_')) {
      --start;
    }
    Parameter p{item.substr(0, start), item.substr(start)};
    while (!p.type.empty() && p.type.back() == ' ') p.type.pop_back();
    // The type has to end in a star, since the spacing done below and in declared() goes by it. A
    // parameter that breaks the rule is reported and left out, and the rest of the list is still
    // examined.
    if (p.type.empty() || p.name.empty() || p.type.back() != '*') {
      fail(std::string(call.name) + ": a parameter not taken by address: " + item);
      continue;
    }
    // One shape can serve several calls, so its list says only value, text or text_length, and the
    // call's row has the real name. This must come before the pseudonym lookup, which goes by that
    // name: for a row that names sync_level, "CM_INT32*" and "value" become "CM_SYNC_LEVEL*" and
    // "sync_level".
    if (p.name == "value" || p.name == "text") p.name = std::string(call.parameter);
    if (p.name == "text_length") p.name = std::string(call.length_parameter);
    if (p.name.empty()) fail(std::string(call.name) + ": its row names no parameter");
    const std::size_t at = p.type.find("CM_INT32");
    if (at != std::string::npos) {
      const auto known = pseudonyms().find(p.name);
      // The 8 is the length of the text CM_INT32. Only that part is replaced, so a const before it
      // and the star after it stay.
      if (known != pseudonyms().end()) p.type.replace(at, 8, known->second);
    }
    if (p.type.back() == '*' && p.type.size() > 1 && p.type[p.type.size() - 2] == ' ') {
      p.type.erase(p.type.size() - 2, 1);  // "unsigned char *" -> "unsigned char*" then spaced
    }
    out.push_back(p);
  }
  return out;
}

// Gives a call's small-letter C name from the catalogue's, CMINIT to cminit. The step through
// unsigned char is needed because tolower() is undefined for a negative char.
std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "head(p1, p2, ...)" followed by tail, wrapped under the opening parenthesis within kWidth.
std::string wrapped_call(const std::string& head, const std::vector<std::string>& items,
                         const std::string& tail) {
  // items must hold at least one entry, because the closing parenthesis and the tail are attached
  // to the last of them. Later lines are indented by the length of head plus the parenthesis, so
  // parameters stand below one another.
  std::string out = head + "(";
  const std::string indent(out.size(), ' ');
  std::string line = out;
  out.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The comma, or the closing text after the last item, becomes part of the piece before the
    // width is tested. It therefore stays with its parameter and is counted against the limit.
    const std::string piece = items[i] + (i + 1 < items.size() ? "," : ")" + tail);
    // The line is exactly this long only before the first item has been added. That item follows
    // the parenthesis with no space and stays on the first line whatever its length.
    const bool first = line.size() == head.size() + 1;
    if (!first && line.size() + 1 + piece.size() > kWidth) {
      out += line + "\n";
      line = indent;
    } else if (!first) {
      line += " ";
    }
    line += piece;
  }
  return out + line + "\n";
}

// Gives the parameters as a prototype shows them. The declarations in cpic.h and the definitions
// in c_calls.cpp both take their lists from here, so the two cannot differ.
std::vector<std::string> declared(const std::vector<Parameter>& list) {
  std::vector<std::string> out;
  for (const Parameter& p : list) {
    // "const unsigned char*" + name -> "const unsigned char *name"
    std::string type = p.type;
    if (!type.empty() && type.back() == '*') type.insert(type.size() - 1, " ");
    out.push_back(type + p.name);
  }
  return out;
}

// The same parameters as bare names, for the call inside each generated function. They are
// pointers there already and are handed on as they are.
std::vector<std::string> names(const std::vector<Parameter>& list) {
  std::vector<std::string> out;
  for (const Parameter& p : list) out.push_back(p.name);
  return out;
}

// The calls in their lower-case names, a group for each kind of the catalogue under a heading.
std::string call_declarations() {
  struct Group {
    const char* heading;
    bool (*holds)(const cat::Call&);
  };
  // Each test takes different kinds, so a call is written in one group at most. The second group
  // joins two kinds under one heading. Within a group the calls keep the catalogue's order.
  const Group groups[] = {
      {"Calls on a conversation, and those that start one.",
       [](const cat::Call& c) { return c.kind == cat::CallKind::kConversation; }},
      {"Set and extract calls: the characteristics of a conversation.",
       [](const cat::Call& c) {
         return c.kind == cat::CallKind::kCharacteristic || c.kind == cat::CallKind::kKeptByNode;
       }},
      {"Side information.", [](const cat::Call& c) { return c.kind == cat::CallKind::kSideInfo; }},
  };
  std::string out;
  std::size_t written = 0;
  for (const Group& group : groups) {
    out += std::string(written == 0 ? "" : "\n") + comment(group.heading);
    for (const cat::Call& call : cat::kCalls) {
      if (!group.holds(call)) continue;
      out += wrapped_call("CM_ENTRY " + lower(call.name), declared(parameters(call)), ";");
      ++written;
    }
  }
  // written grows by one for each call a group takes. If the catalogue gains a kind that no test
  // above accepts, its calls are passed over, the count falls short of the table's size, and the
  // run fails instead of producing a header without them.
  if (written != std::size(cat::kCalls)) fail("a call of the catalogue has a kind cpic.h lacks");
  out += "\n/* The same calls under their upper-case names. */\n";
  for (const cat::Call& call : cat::kCalls) {
    out += wrapped_call("CM_ENTRY " + std::string(call.name), declared(parameters(call)), ";");
  }
  return out;
}

std::string call_definitions() {
  std::string out =
      "// Generated by make_c_headers from the catalogue: the C functions of cpic.h, each handing\n"
      "// its parameters to the call of the direct form (host-order integers) under its name.\n"
      "// The C++ headers come first: cpic.h names the same values as macros.\n"
      "#include \"tavrin/cpic/direct.h\"\n"
      "#include \"cpic.h\"\n\n"
      "extern \"C\" {\n\n";
  for (const cat::Call& call : cat::kCalls) {
    const auto list = parameters(call);
    // The small-letter and the capital function share this body. The call in it is qualified with
    // cpic::direct, so the generated CMINIT reaches the direct call of that name and not itself.
    const std::string body =
        wrapped_call("  cpic::direct::" + std::string(call.name), names(list), ";") + "}\n";
    for (const std::string& name : {lower(call.name), std::string(call.name)}) {
      out += wrapped_call("void " + name, declared(list), " {") + body;
    }
  }
  return out + "\n}  // extern \"C\"\n";
}

std::string pseudonym_typedefs() {
  // Passing the types through a set leaves one typedef for each, however many parameters share it,
  // and puts them in sorted order, so the same table gives the same text on every run.
  std::set<std::string> types;
  for (const auto& [parameter, type] : pseudonyms()) types.insert(type);
  std::string out;
  for (const std::string& type : types) out += "typedef CM_INT32 " + type + ";\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Blocks

enum class Kind {
  kByte,     // unsigned char
  kBytes,    // unsigned char[width]: names, identifiers, keys
  kBe16,     // unsigned char[2], most significant first
  kBe32,     // unsigned char[4], most significant first
  kLe16,     // unsigned char[2], least significant first
  kHost16,   // uint16_t
  kHost32,   // uint32_t
  kInt32,    // CM_INT32, host order
  kFarPtr,   // TAVRIN_FAR_PTR
  kFarPtrs,  // TAVRIN_FAR_PTR[width / 4]
  kHeader,   // TAVRIN_VCB_HEADER
};

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;  // bytes; 0 takes the kind's own
  Kind kind;
  // Appears after the offset in the member's remark. struct_text() adds the byte order from the
  // kind, so a note need not mention it; an empty note leaves the offset alone or with the byte
  // order.
  const char* note;
};

// One C struct to generate. The verb ties it to the catalogue for the checks in block_structs();
// the blocks made outside blocks() leave it empty, as nothing looks them up. The size is that of
// the whole block, including bytes after its last field.
struct Block {
  const char* verb;  // the catalogue's name, or a type of its own (for the header and entries)
  const char* type;  // the C type
  const char* note;
  std::size_t size;
  std::vector<Field> fields;
};

// Kinds with a size of their own ignore the field's width, which the tables mostly give as 0. Byte
// arrays and arrays of far pointers have no such size and must state theirs in bytes; a 0 there
// would declare an array of no elements.
std::size_t width_of(const Field& f) {
  switch (f.kind) {
    case Kind::kByte: return 1;
    case Kind::kBe16:
    case Kind::kLe16:
    case Kind::kHost16: return 2;
    case Kind::kBe32:
    case Kind::kHost32:
    case Kind::kInt32:
    case Kind::kFarPtr: return 4;
    case Kind::kHeader: return vcb::kHeaderSize;
    case Kind::kBytes:
    case Kind::kFarPtrs: return f.width;
  }
  return 0;
}

// Tells struct_text() whether the compiler would place the members correctly unaided. Kinds
// written as unsigned char arrays align at 1, and so does the header, which is made of nothing
// else. A far pointer counts as 2 although it is 4 bytes wide, so one at offset 30 needs no
// packing while a uint32_t there would.
std::size_t alignment_of(Kind kind) {
  switch (kind) {
    case Kind::kHost16:
    case Kind::kFarPtr:
    case Kind::kFarPtrs: return 2;
    case Kind::kHost32:
    case Kind::kInt32: return 4;
    default: return 1;
  }
}

// Values with a byte order of their own become byte arrays, so that a program has to assemble them
// and cannot read them in its host's order by accident. An array of far pointers gets its count
// from its width at 4 bytes each: 24 bytes are declared as 6 elements.
std::string member(const Field& f) {
  const std::string n = f.name;
  switch (f.kind) {
    case Kind::kByte: return "unsigned char " + n;
    case Kind::kBytes: return "unsigned char " + n + "[" + std::to_string(f.width) + "]";
    case Kind::kBe16:
    case Kind::kLe16: return "unsigned char " + n + "[2]";
    case Kind::kBe32: return "unsigned char " + n + "[4]";
    case Kind::kHost16: return "uint16_t " + n;
    case Kind::kHost32: return "uint32_t " + n;
    case Kind::kInt32: return "CM_INT32 " + n;
    case Kind::kFarPtr: return "TAVRIN_FAR_PTR " + n;
    case Kind::kFarPtrs: return "TAVRIN_FAR_PTR " + n + "[" + std::to_string(f.width / 4) + "]";
    case Kind::kHeader: return "TAVRIN_VCB_HEADER " + n;
  }
  return n;
}

// Empty for the kinds in host order and for those where byte order has no meaning. For the others
// struct_text() appends this to the field's own note.
std::string order_note(Kind kind) {
  switch (kind) {
    case Kind::kBe16:
    case Kind::kBe32: return "high byte first";
    case Kind::kLe16: return "low byte first";
    default: return "";
  }
}

// A header-led block: the verb control block header first, then the fields.
Field header() { return {"header", 0, 0, Kind::kHeader, "opcode, opext, return codes"}; }

// The layout table of the verbs. Sizes and nearly all offsets are the named constants of the C++
// blocks, so a change there moves the C member with it. Rows may stand in any order, since
// struct_text() sorts them by offset. Bytes that no row covers become reserved members, so a field
// left out of a row list shows up in the header as a gap.
std::vector<Block> blocks() {
  const Field tp_id{"tp_id", 10, 8, Kind::kBytes, "from TP_STARTED or RECEIVE_ALLOCATE"};
  const Field conv_id{"conv_id", 18, 0, Kind::kHost32, "from ALLOCATE or RECEIVE_ALLOCATE"};
  // Puts the header, tp_id and conv_id before a verb's own fields. conv_id is a 4-byte integer at
  // offset 18, and 18 % 4 is 2, so every struct built through here comes out packed.
  auto conversation = [&](std::vector<Field> more) {
    std::vector<Field> list{header(), tp_id, conv_id};
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  // The conversation verbs all hold tp_id and conv_id where the shared fields put them.
#define TAVRIN_AT_TP_AND_CONV(ns) static_assert(ns::kTpId == 10 && ns::kConvId == 18, #ns);
  // The shared fields above carry the plain numbers 10 and 18 instead of each verb's constants,
  // and these checks are what ties the two together. A verb that starts to use conversation()
  // below needs its namespace added here.
  TAVRIN_AT_TP_AND_CONV(confirm) TAVRIN_AT_TP_AND_CONV(confirmed) TAVRIN_AT_TP_AND_CONV(deallocate)
  TAVRIN_AT_TP_AND_CONV(flush) TAVRIN_AT_TP_AND_CONV(prepare_to_receive)
  TAVRIN_AT_TP_AND_CONV(request_to_send) TAVRIN_AT_TP_AND_CONV(send_error)
  TAVRIN_AT_TP_AND_CONV(get_attributes) TAVRIN_AT_TP_AND_CONV(receive_and_wait)
  TAVRIN_AT_TP_AND_CONV(send_data)
#undef TAVRIN_AT_TP_AND_CONV
  return {
      {"ALLOCATE", "TAVRIN_ALLOCATE", "starts a conversation (opcode 0x0100)", allocate::kSize,
       {header(),
        {"tp_id", allocate::kTpId, allocate::kTpIdWidth, Kind::kBytes, ""},
        {"conv_id", allocate::kConvId, 0, Kind::kHost32, "returned"},
        {"conversation_type", allocate::kConversationType, 0, Kind::kByte, "0 basic, 1 mapped"},
        {"sync_level", allocate::kSyncLevel, 0, Kind::kByte, "0 none, 1 confirm"},
        {"return_control", allocate::kReturnControl, 0, Kind::kByte,
         "0 when a session is allocated"},
        {"sense_data", allocate::kSenseData, 0, Kind::kBe32, "returned"},
        {"partner_lu_alias", allocate::kPartnerLuAlias, allocate::kPartnerLuAliasWidth,
         Kind::kBytes, "ASCII, blank-filled; or fq_partner_lu_name"},
        {"mode_name", allocate::kModeName, allocate::kModeNameWidth, Kind::kBytes, "EBCDIC"},
        {"tp_name", allocate::kTpName, allocate::kTpNameWidth, Kind::kBytes, "EBCDIC"},
        {"security", allocate::kSecurity, 0, Kind::kByte, "0 none"},
        {"fq_partner_lu_name", allocate::kFqPartnerLuName, allocate::kFqPartnerLuNameWidth,
         Kind::kBytes, "EBCDIC NETID.LUNAME, blank-filled"}}},
      {"CONFIRM", "TAVRIN_CONFIRM", "asks the partner to confirm (opcode 0x0300)", confirm::kSize,
       conversation({{"rts_received", confirm::kRtsReceived, 0, Kind::kByte, "returned"}})},
      {"CONFIRMED", "TAVRIN_CONFIRMED", "answers a confirmation request (opcode 0x0400)",
       confirmed::kSize, conversation({})},
      {"DEALLOCATE", "TAVRIN_DEALLOCATE", "ends the conversation (opcode 0x0500)",
       deallocate::kSize,
       conversation({{"dealloc_type", deallocate::kDeallocType, 0, Kind::kByte,
                      "TAVRIN_DEALLOCATE_SYNC_LEVEL, _FLUSH, _ABEND, _LOCAL"}})},
      {"FLUSH", "TAVRIN_FLUSH", "sends what is buffered (opcode 0x0600)", flush::kSize,
       conversation({})},
      {"GET_ATTRIBUTES", "TAVRIN_GET_ATTRIBUTES",
       "what the node knows of a conversation (opcode 0x0700)", get_attributes::kSize,
       conversation({
           {"sync_level", get_attributes::kSyncLevel, 0, Kind::kByte, "returned"},
           {"mode_name", get_attributes::kModeName, 8, Kind::kBytes, "returned, EBCDIC"},
           {"lu_alias", get_attributes::kLuAlias, 8, Kind::kBytes, "returned, ASCII"},
           {"partner_lu_alias", get_attributes::kPartnerLuAlias, 8, Kind::kBytes,
            "returned, ASCII"},
           {"fq_partner_lu_name", get_attributes::kFqPartnerLuName, 17, Kind::kBytes,
            "returned, EBCDIC"},
           {"conversation_type", get_attributes::kConversationType, 0, Kind::kByte, "returned"},
           {"conversation_state", get_attributes::kConversationState, 0, Kind::kByte,
            "returned"},
       })},
      {"PREPARE_TO_RECEIVE", "TAVRIN_PREPARE_TO_RECEIVE",
       "hands the permission to send over (opcode 0x0A00)", prepare_to_receive::kSize,
       conversation({{"ptr_type", prepare_to_receive::kPtrType, 0, Kind::kByte,
                      "TAVRIN_PREPARE_TO_RECEIVE_SYNC_LEVEL or _FLUSH"}})},
      {"RECEIVE_AND_WAIT", "TAVRIN_RECEIVE_AND_WAIT",
       "waits for data or a status (opcode 0x0B00)", receive_and_wait::kSize,
       conversation({
           {"what_received", receive_and_wait::kWhatReceived, 0, Kind::kBe16,
            "returned: TAVRIN_WR_..."},
           {"status_with_data", receive_and_wait::kStatusWithData, 0, Kind::kByte, ""},
           {"fill", receive_and_wait::kFill, 0, Kind::kByte, "basic only: 0 buffer, 1 record"},
           {"rts_received", receive_and_wait::kRtsReceived, 0, Kind::kByte, "returned"},
           {"max_length", receive_and_wait::kMaxLength, 0, Kind::kHost16, ""},
           {"data_length", receive_and_wait::kDataLength, 0, Kind::kHost16, "returned"},
           {"data_pointer", receive_and_wait::kDataPointer, 0, Kind::kFarPtr,
            "the buffer, max_length bytes"},
       })},
      {"REQUEST_TO_SEND", "TAVRIN_REQUEST_TO_SEND",
       "asks the partner for the permission to send (opcode 0x0E00)", request_to_send::kSize,
       conversation({})},
      {"SEND_DATA", "TAVRIN_SEND_DATA", "sends a record (opcode 0x0F00)", send_data::kSize,
       conversation({
           {"rts_received", send_data::kRtsReceived, 0, Kind::kByte, "returned"},
           {"data_length", send_data::kDataLength, 0, Kind::kHost16, ""},
           {"data_pointer", send_data::kDataPointer, 0, Kind::kFarPtr, "the record"},
           {"send_type", send_data::kSendType, 0, Kind::kByte, "TAVRIN_SEND_DATA_..."},
       })},
      {"SEND_ERROR", "TAVRIN_SEND_ERROR", "reports an error to the partner (opcode 0x1000)",
       send_error::kSize,
       conversation({{"rts_received", send_error::kRtsReceived, 0, Kind::kByte, "returned"},
                     {"error_type", send_error::kErrorType, 0, Kind::kByte,
                      "0 program, 1 service"}})},
      {"TP_ENDED", "TAVRIN_TP_ENDED", "ends a transaction program (opcode 0x1300)",
       tp_ended::kSize,
       {header(), {"tp_id", tp_ended::kTpId, 8, Kind::kBytes, ""},
        {"type", tp_ended::kType, 0, Kind::kByte, "0 soft, 1 hard"}}},
      {"TP_STARTED", "TAVRIN_TP_STARTED", "starts a transaction program (opcode 0x1400)",
       tp_started::kSize,
       {header(),
        {"lu_alias", tp_started::kLuAlias, tp_started::kLuAliasWidth, Kind::kBytes,
         "ASCII; zero: the node's default LU"},
        {"tp_id", tp_started::kTpId, tp_started::kTpIdWidth, Kind::kBytes, "returned"},
        {"tp_name", tp_started::kTpName, tp_started::kTpNameWidth, Kind::kBytes, "EBCDIC"}}},
      {"RECEIVE_ALLOCATE", "TAVRIN_RECEIVE_ALLOCATE",
       "waits for an incoming conversation (opcode 0x1600)", receive_allocate::kSize,
       {header(),
        {"tp_name", receive_allocate::kTpName, receive_allocate::kTpNameWidth, Kind::kBytes,
         "EBCDIC"},
        {"tp_id", receive_allocate::kTpId, receive_allocate::kTpIdWidth, Kind::kBytes,
         "returned"},
        {"conv_id", receive_allocate::kConvId, 0, Kind::kHost32, "returned"},
        {"sync_level", receive_allocate::kSyncLevel, 0, Kind::kByte, "returned"},
        {"conversation_type", receive_allocate::kConversationType, 0, Kind::kByte, "returned"},
        {"lu_alias", receive_allocate::kLuAlias, 8, Kind::kBytes, "returned, ASCII"},
        {"partner_lu_alias", receive_allocate::kPartnerLuAlias,
         receive_allocate::kPartnerLuAliasWidth, Kind::kBytes, "returned, ASCII"},
        {"mode_name", receive_allocate::kModeName, 8, Kind::kBytes, "returned, EBCDIC"},
        {"fq_partner_lu_name", receive_allocate::kFqPartnerLuName,
         receive_allocate::kFqPartnerLuNameWidth, Kind::kBytes, "returned, EBCDIC"}}},
      {"CNOS", "TAVRIN_CNOS", "changes session limits (opcode 0x1500)", cnos::kSize,
       {header(),
        {"key", cnos::kKey, cnos::kKeyWidth, Kind::kBytes, "management key; zero: none"},
        {"lu_alias", cnos::kLuAlias, cnos::kLuAliasWidth, Kind::kBytes, "ASCII"},
        {"partner_lu_alias", cnos::kPartnerLuAlias, cnos::kPartnerLuAliasWidth, Kind::kBytes,
         "ASCII"},
        {"mode_name", cnos::kModeName, cnos::kModeNameWidth, Kind::kBytes, "EBCDIC"},
        {"mode_flags", cnos::kModeFlags, 0, Kind::kByte, "TAVRIN_CNOS_ALL_MODES, ..."},
        {"session_limit", cnos::kSessionLimit, 0, Kind::kHost16, ""},
        {"min_winners_source", cnos::kMinWinnersSource, 0, Kind::kHost16, ""},
        {"min_winners_target", cnos::kMinWinnersTarget, 0, Kind::kHost16, ""},
        {"drain_flags", cnos::kDrainFlags, 0, Kind::kByte, "TAVRIN_CNOS_DRAIN_SOURCE, ..."}}},
      {"DISPLAY", "TAVRIN_DISPLAY",
       "the node's configuration and state as sections (opcode 0x1B00)", display::kNewSize,
       {header(),
        {"initial_section_length", display::kInitialSectionLength, 0, Kind::kHost32,
         "TAVRIN_DISPLAY_NEW_INITIAL_SECTION_LENGTH"},
        {"buffer_length", display::kBufferLength, 0, Kind::kHost32, ""},
        {"buffer_pointer", display::kBufferPointer, 0, Kind::kFarPtr, "the data buffer"},
        {"section_count", display::kSectionCount, 0, Kind::kHost32,
         "TAVRIN_DISPLAY_NEW_SECTION_COUNT"},
        {"section_requests", display::kSectionRequests, display::kNewSectionCount,
         Kind::kBytes, "1 asks for the section"},
        {"section_pointers", display::kNewInitialSectionLength, 4 * display::kNewSectionCount,
         Kind::kFarPtrs, "returned"}}},
      {"STOP_AM", "TAVRIN_STOP_AM", "stops the attach manager (opcode 0x2900)", stop_am::kSize,
       {header(), {"key", stop_am::kKey, stop_am::kKeyWidth, Kind::kBytes, "management key"}}},
      {"DEACTIVATE_LOGICAL_LINK", "TAVRIN_DEACTIVATE_LOGICAL_LINK",
       "takes a link down (opcode 0x2C00)", deactivate_logical_link::kSize,
       {header(),
        {"key", deactivate_logical_link::kKey, 8, Kind::kBytes, "management key"},
        {"link_name", deactivate_logical_link::kLinkName,
         deactivate_logical_link::kLinkNameWidth, Kind::kBytes, "as DISPLAY gives it"},
        {"type", deactivate_logical_link::kType, 0, Kind::kByte, "0 hard, 1 soft"}}},
      {"DEACTIVATE_SESSION", "TAVRIN_DEACTIVATE_SESSION", "ends sessions (opcode 0x2E00)",
       deactivate_session::kSize,
       {header(),
        {"key", deactivate_session::kKey, 8, Kind::kBytes, "management key"},
        {"session_id", deactivate_session::kSessionId, deactivate_session::kSessionIdWidth,
         Kind::kBytes, "zero: every session of the names below"},
        {"lu_alias", deactivate_session::kLuAlias, 8, Kind::kBytes, "ASCII"},
        {"partner_lu_alias", deactivate_session::kPartnerLuAlias, 8, Kind::kBytes, "ASCII"},
        {"mode_name", deactivate_session::kModeName, 8, Kind::kBytes, "EBCDIC"}}},
      {"SECOND_DISPLAY", "TAVRIN_SECOND_DISPLAY", "DISPLAY of sections 18-23 (opcode 0x3C00)",
       second_display::kSize,
       {header(),
        {"initial_section_length", second_display::kInitialSectionLength, 0, Kind::kHost32,
         "TAVRIN_SECOND_DISPLAY_INITIAL_SECTION_LENGTH_VALUE"},
        {"buffer_length", second_display::kBufferLength, 0, Kind::kHost32, ""},
        {"buffer_pointer", second_display::kBufferPointer, 0, Kind::kFarPtr, ""},
        {"section_count", second_display::kSectionCount, 0, Kind::kHost32, ""},
        {"section_requests", second_display::kSectionRequests,
         second_display::kSectionCountValue, Kind::kBytes, ""},
        {"section_pointers", second_display::kInitialSectionLengthValue,
         4 * second_display::kSectionCountValue, Kind::kFarPtrs, "returned"}}},
      {"CONNECT_PHYSICAL_LINK", "TAVRIN_CONNECT_PHYSICAL_LINK",
       "brings an X.25 link up (entry ACSMGT, opcode 0x4600)", connect_physical_link::kSize,
       {header(),
        {"key", connect_physical_link::kKey, 8, Kind::kBytes, "management key"},
        {"link_name", connect_physical_link::kLinkName, connect_physical_link::kLinkNameWidth,
         Kind::kBytes, "as DISPLAY gives it"},
        {"dial", connect_physical_link::kDial, 0, Kind::kByte, ""}}},
      {"DISCONNECT_PHYSICAL_LINK", "TAVRIN_DISCONNECT_PHYSICAL_LINK",
       "takes an X.25 link down (entry ACSMGT, opcode 0x4700)", disconnect_physical_link::kSize,
       {header(),
        {"key", disconnect_physical_link::kKey, 8, Kind::kBytes, "management key"},
        {"link_name", disconnect_physical_link::kLinkName,
         disconnect_physical_link::kLinkNameWidth, Kind::kBytes, "as DISPLAY gives it"}}},
      {"CONVERT", "TAVRIN_CONVERT",
       "ASCII to EBCDIC code page 037 and back (entry ACSSVC, opcode 0x1A00)", convert::kSize,
       {header(),
        {"direction", convert::kDirection, 0, Kind::kByte, "TAVRIN_CONVERT_ASCII_TO_EBCDIC, ..."},
        {"character_set", convert::kCharacterSet, 0, Kind::kByte,
         "TAVRIN_CONVERT_SET_FULL or _SET_NETWORK_NAME"},
        {"length", convert::kLength, 0, Kind::kHost16, ""},
        {"source", convert::kSource, 0, Kind::kFarPtr, ""},
        {"target", convert::kTarget, 0, Kind::kFarPtr, "may be the source"}}},
      {"LOG_MESSAGE", "TAVRIN_LOG_MESSAGE",
       "a numbered message into the node's message log (entry ACSSVC, opcode 0x1F00)",
       log_message::kSize,
       {header(),
        {"message_number", log_message::kMessageNumber, 0, Kind::kLe16, ""},
        {"origin", log_message::kOrigin, log_message::kOriginWidth, Kind::kBytes,
         "the program's name"},
        {"message_file", log_message::kMessageFile, log_message::kMessageFileWidth,
         Kind::kBytes, "\"APC\" names APC.MSG"},
        {"action", log_message::kAction, 0, Kind::kByte, ""},
        {"insert_length", log_message::kInsertLength, 0, Kind::kLe16, ""},
        {"insert_pointer", log_message::kInsertPointer, 0, Kind::kFarPtr,
         "null with no inserts"}}},
  };
}

// Kept apart from blocks() because it belongs to no verb. block_structs() writes it first, as each
// verb's struct has it as its first member and C needs the type declared by then. The widths of
// its fields add up to 2 + 1 + 1 + 2 + 4 = 10 bytes.
Block header_block() {
  return {"", "TAVRIN_VCB_HEADER", "the header every verb control block starts with",
          vcb::kHeaderSize,
          {{"opcode", vcb::kOpcode, 0, Kind::kBe16, "TAVRIN_OP_..."},
           {"opext", vcb::kOpext, 0, Kind::kByte, "0 basic, 1 mapped"},
           {"reserved", vcb::kReserved, 1, Kind::kBytes, ""},
           {"primary_rc", vcb::kPrimaryRc, 0, Kind::kBe16, "returned: TAVRIN_RC_..."},
           {"secondary_rc", vcb::kSecondaryRc, 0, Kind::kBe32, "returned"}}};
}

// Goes into cpic.h, not appc.h, and does not start with the verb header. Its two integers are
// CM_INT32 and count as 4-aligned, so the struct stays unpacked only if both lie at multiples of 4
// and the total size is one too.
Block side_info_block() {
  namespace si = side_info;
  return {"", "XC_SIDE_INFO_ENTRY",
          "the side-information entry of xcmssi and xcmesi, integers in host order", si::kSize,
          {{"sym_dest_name", si::kSymDestName, si::kSymDestNameWidth, Kind::kBytes,
            "blank-filled"},
           {"partner_LU_name", si::kPartnerLuName, si::kPartnerLuNameWidth, Kind::kBytes,
            "NETID.LUNAME, blank-filled"},
           {"TP_name_type", si::kTpNameType, 0, Kind::kInt32, "XC_APPLICATION_TP, ..."},
           {"TP_name", si::kTpName, si::kTpNameWidth, Kind::kBytes, "blank-filled"},
           {"mode_name", si::kModeName, si::kModeNameWidth, Kind::kBytes, "blank-filled"},
           {"conversation_security_type", si::kSecurityType, 0, Kind::kInt32,
            "XC_SECURITY_NONE, ..."},
           {"security_user_ID", si::kUserId, si::kUserIdWidth, Kind::kBytes, ""},
           {"security_password", si::kPassword, si::kPasswordWidth, Kind::kBytes, ""}}};
}

// The struct of a block: its fields in order with reserved bytes between, then the checks of its
// size and of every offset. Packed only when some field lies off its natural alignment.
std::string struct_text(const Block& block) {
  // Sorted on a copy, because the members have to be written in memory order for the gaps between
  // them to be measured.
  std::vector<Field> fields = block.fields;
  std::sort(fields.begin(), fields.end(),
            [](const Field& a, const Field& b) { return a.offset < b.offset; });
  bool natural = true;
  std::size_t largest = 1;
  // natural stays true while each field lies at a multiple of its alignment: a uint16_t passes at
  // 28 and fails at 29. One failing field is enough to pack the whole struct, since the compiler
  // would otherwise pad before it and move everything after it.
  for (const Field& f : fields) {
    natural = natural && f.offset % alignment_of(f.kind) == 0;
    largest = std::max(largest, alignment_of(f.kind));
  }
  // A compiler also rounds a struct's size up to a multiple of its largest alignment. A 30-byte
  // block holding a uint32_t would take 32 bytes unpacked, so it is packed even if each of its
  // fields is well placed.
  natural = natural && block.size % largest == 0;

  std::string out = comment(std::string(block.type) + ": " + block.note + ", " +
                            std::to_string(block.size) + " bytes.");
  out += std::string("typedef struct ") + (natural ? "" : "TAVRIN_PACKED ") + "{\n";
  std::size_t at = 0;
  int gap = 0;
  // Fills the bytes from the current position up to the given one and does nothing where fields
  // touch. If a field ends at 22 and the next begins at 24, a two-byte member is written. The
  // numbering starts at 0 in each struct, so a gap that appears or closes early in a block renames
  // the reserved members after it.
  auto reserve = [&](std::size_t to) {
    if (to > at) {
      out += "  unsigned char reserved_" + std::to_string(gap++) + "[" +
             std::to_string(to - at) + "];\n";
      at = to;
    }
  };
  for (const Field& f : fields) {
    // at is where the field before ended. Two fields on the same bytes cannot be laid out one
    // after the other, so this is reported; a width stated too large in the table also shows up
    // here, at the following field.
    if (f.offset < at) {
      fail(std::string(block.type) + ": " + f.name + " at " + std::to_string(f.offset) +
           " overlaps the field before it");
    }
    reserve(f.offset);
    std::string line = "  " + member(f) + ";";
    std::string note = f.note;
    const std::string order = order_note(f.kind);
    if (!order.empty()) note = note.empty() ? order : note + "; " + order;
    const std::string offset = std::to_string(f.offset);
    const std::string remark = "/* " + offset + (note.empty() ? "" : ": " + note) + " */";
    line.resize(std::max<std::size_t>(line.size() + 1, 44), ' ');
    // A remark that would pass the line limit moves to a comment above the member, where comment()
    // can wrap it. Otherwise it starts at column 44, or one space after a member longer than that.
    if (line.size() + remark.size() > kWidth) {
      out += comment(offset + ": " + note, "  ") + "  " + member(f) + ";\n";
    } else {
      out += line + remark + "\n";
    }
    at = f.offset + width_of(f);
  }
  // Tells a last field that ends beyond the block from one that ends before it. The first is an
  // error; in the second case the bytes left over become a closing reserved member, so the struct
  // reaches the block's full size.
  if (at > block.size) fail(std::string(block.type) + ": its fields run past its size");
  reserve(block.size);
  out += "} " + std::string(block.type) + ";\n";
  // One check of the size and one for each named field follow the struct, so a compiler that lays
  // it out differently rejects the header. This program does not generate the two macros: a
  // template that takes a struct must have them defined ahead of its mark.
  out += "TAVRIN_SIZE(" + std::string(block.type) + ", " + std::to_string(block.size) + ");\n";
  for (const Field& f : fields) {
    out += "TAVRIN_AT(" + std::string(block.type) + ", " + f.name + ", " +
           std::to_string(f.offset) + ");\n";
  }
  return out + "\n";
}

std::string block_structs() {
  std::string out = struct_text(header_block());
  // Names of the verbs that have a struct. Blocks and catalogue are compared both ways: the first
  // loop reports a block whose verb the catalogue does not have, and the loop after it reports
  // each verb that is not in this set.
  std::set<std::string> covered;
  for (const Block& block : blocks()) {
    const cat::Verb* verb = nullptr;
    for (const cat::Verb& v : cat::kVerbs) {
      if (v.name == block.verb) verb = &v;
    }
    if (verb == nullptr) {
      fail(std::string("a C block for ") + block.verb + ", which the catalogue has no verb of");
      continue;
    }
    // Only a lower bound is tested. A C block may be longer than the smallest the catalogue
    // accepts for its verb, but a shorter one fails the run.
    if (block.size < verb->min_size) {
      fail(std::string(block.type) + " is shorter than the catalogue's smallest " + block.verb);
    }
    // A block found too short above is still marked as covered, so the check at the end does not
    // report the same verb a second time as having no block.
    covered.insert(block.verb);
    out += struct_text(block);
  }
  for (const cat::Verb& v : cat::kVerbs) {
    if (covered.count(std::string(v.name)) == 0) {
      fail("the catalogue's verb " + std::string(v.name) +
           " has no C block: add it to blocks() in make_c_headers.cpp");
    }
  }
  return out;
}

// "#define TAVRIN_OP_NAME 0x0100  /* APPC */": a verb's opcode with the entries that take it.
std::string opcode_line(const cat::Verb& v) {
  std::string line = "#define TAVRIN_OP_" + std::string(v.name);
  line.resize(std::max<std::size_t>(line.size() + 1, 48), ' ');
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", v.opcode);
  std::string entries;
  // The entries are separate bits and each is tested by itself, so a verb that two entries take
  // lists both names. Each name brings its leading space, which also separates the first one from
  // the comment's opening.
  if (v.entries & cat::kOnAppc) entries += " APPC";
  if (v.entries & cat::kOnAcssvc) entries += " ACSSVC";
  if (v.entries & cat::kOnAcsmgt) entries += " ACSMGT";
  return line + code + "  /*" + entries + " */\n";
}

// The opcodes, a group for each kind of verb of the catalogue under a heading.
std::string opcode_lines() {
  // The groups appear in the header in this order, and within a group the verbs keep the
  // catalogue's. A verb of a kind not listed here is passed over by the loops and found by the
  // count after them.
  const std::pair<cat::VerbKind, const char*> groups[] = {
      {cat::VerbKind::kConversation, "On a conversation under way."},
      {cat::VerbKind::kProgram,
       "A program's others: starting and ending it and its conversations, asking of one."},
      {cat::VerbKind::kOperator, "The node operator's."},
      {cat::VerbKind::kService, "Common services, performed by the node."},
      {cat::VerbKind::kInProcess, "Common services, performed in the program's process."},
  };
  std::string out;
  std::size_t written = 0;
  for (const auto& [kind, heading] : groups) {
    out += std::string(written == 0 ? "" : "\n") + comment(heading);
    for (const cat::Verb& v : cat::kVerbs) {
      if (v.kind != kind) continue;
      out += opcode_line(v);
      ++written;
    }
  }
  if (written != std::size(cat::kVerbs)) fail("a verb of the catalogue has a kind appc.h lacks");
  return out;
}

// The C entries of appc.h besides the verbs' own: written here once for the header and for the
// version script.
struct Entry {
  // This goes into the version script and the declaration into appc.h. The two must spell the
  // function's name alike, or the header would offer a function that the library does not export.
  const char* name;
  const char* declaration;
};
const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      {"APPC", "void APPC(TAVRIN_FAR_PTR verb_control_block);"},
      {"ACSSVC", "void ACSSVC(TAVRIN_FAR_PTR verb_control_block);"},
      {"ACSMGT", "void ACSMGT(TAVRIN_FAR_PTR verb_control_block);"},
      {"tavrin_far_ptr", "TAVRIN_FAR_PTR tavrin_far_ptr(void *buffer, size_t size);"},
      {"tavrin_release_far_ptr", "void tavrin_release_far_ptr(TAVRIN_FAR_PTR pointer);"},
  };
  return list;
}

std::string entry_declarations() {
  std::string out;
  for (const Entry& e : entries()) out += std::string(e.declaration) + "\n";
  return out;
}

// Lists both names of each call, since c_calls.cpp defines both, and then the entries of appc.h.
// The closing local pattern hides all other symbols, so a C function newly added to the library
// stays invisible to programs until it has a row in the catalogue or in entries().
std::string version_script() {
  std::string out =
      "/* Generated by make_c_headers: what libtavrin exports. */\nTAVRIN_0 {\n  global:\n";
  for (const cat::Call& call : cat::kCalls) {
    out += "    " + lower(call.name) + ";\n    " + std::string(call.name) + ";\n";
  }
  for (const Entry& e : entries()) out += "    " + std::string(e.name) + ";\n";
  return out + "  local:\n    *;\n};\n";
}

// ---------------------------------------------------------------------------------------------
// Files

bool read_file(const std::string& path, std::string& text) {
  // Read in binary, as write_file() writes, so that its comparison sees the bytes unchanged. When
  // the file cannot be opened, text is left as it was.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

// Writes the file only when its text changes, so that what includes it is not rebuilt for nothing.
void write_file(const std::string& path, const std::string& text) {
  std::string old;
  // A file that cannot be read counts as changed, which is how the first run comes to write it. An
  // unchanged file is not opened for writing and so keeps its modification time, by which build
  // tools judge it.
  if (read_file(path, old) && old == text) return;
  // Opening a file does not create folders, so OUTPUT_DIR and the include/tavrin folder below it
  // must exist before this program runs.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path);
}

std::string fill_template(const std::string& path,
                          const std::map<std::string, std::string>& parts) {
  std::string text;
  if (!read_file(path, text)) {
    fail("cannot read " + path);
    return "";
  }
  for (const auto& [key, value] : parts) {
    // The line break belongs to the mark, so a mark has to end its line; the part put in its place
    // brings its own closing line break. Only the first mark of a name is filled, and a missing
    // one is an error, so a part cannot silently drop out of a header.
    const std::string mark = "@" + key + "@\n";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) {
      fail(path + " has no line " + mark.substr(0, mark.size() - 1));
      continue;
    }
    text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_c_headers TEMPLATE_DIR OUTPUT_DIR\n");
    return 2;
  }
  const std::string templates = argv[1];
  const std::string output = argv[2];
  const std::vector<Constant> list = constants();
  std::set<std::string> taken;

  const std::string cpic = fill_template(
      templates + "/cpic.h.in", {{"PSEUDONYMS", pseudonym_typedefs()},
                                 {"VALUES", define_lines(list, true, taken)},
                                 {"SIDE_INFO_ENTRY", struct_text(side_info_block())},
                                 {"CALLS", call_declarations()}});
  const std::string appc = fill_template(
      templates + "/appc.h.in", {{"OPCODES", opcode_lines()},
                                 {"CODES", define_lines(list, false, taken)},
                                 {"BLOCKS", block_structs()},
                                 {"ENTRIES", entry_declarations()}});
  const std::string calls = call_definitions();
  const std::string script = version_script();
  // Nothing has been written up to here, so a failure in any generator leaves the files of an
  // earlier run untouched. write_file() can fail as well, which is why the flag is read once more
  // for the exit status.
  if (g_failed) return 1;
  write_file(output + "/include/cpic.h", cpic);
  write_file(output + "/include/tavrin/appc.h", appc);
  write_file(output + "/c_calls.cpp", calls);
  write_file(output + "/libtavrin.map", script);
  return g_failed ? 1 : 0;
}
