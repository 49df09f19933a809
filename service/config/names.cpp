#include "names.h"

#include "names/fq_lu_name.h"

namespace tavrin::config::names {
namespace {

bool is_national(char c) { return c == '$' || c == '#' || c == '@'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Allowed>
bool all_of(std::string_view name, std::size_t max_length, Allowed allowed) {
  // Refusing an empty name here also refuses an empty half of a qualified name, as in "NET.".
  if (name.empty() || name.size() > max_length) return false;
  for (char c : name) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

bool is_alias(std::string_view name) {
  return all_of(name, kMaxNameLength,
                [](char c) { return is_upper(c) || is_lower(c) || is_digit(c) || is_national(c); });
}

bool is_sna_name(std::string_view name) { return tavrin::is_sna_name(name); }

// A TP name also names its log file in the node's state folder (tp-NAME.log), so it may not hold
// the one character that would lead that name into another folder.
bool is_tp_name(std::string_view name) {
  return all_of(name, kMaxTpNameLength, [](char c) { return c > ' ' && c <= '~' && c != '/'; });
}

bool is_fq_lu_name(std::string_view name) { return FqLuName::parse(name).has_value(); }

}  // namespace tavrin::config::names
