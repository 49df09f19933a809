// A fully qualified LU name: a network ID and an LU name, each an SNA name (1-8 of A-Z 0-9 $ # @),
// written "NETID.LUNAME". The node, the link protocol and the network file's reader hold such
// names as this type, so each is read and checked once, where it comes in, and written one way.
//
// A FqLuName is either empty (default-constructed: no name) or valid. Outside text comes in only
// through parse() (or of(), from the two parts); a literal in code ("NET1.NODEA") converts
// implicitly and is checked while compiling, so a misspelt one does not build. Names compare
// exactly, byte for byte, and order as their written text does ("NET1.A" before "NET1.B"):
// SNA names have no lower case, so there is nothing to fold.
//
// It knows only spelling: whether an LU exists, and which node owns it, is the network file's
// business. It allocates nothing; text() makes the one string form.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::size_t kMaxSnaNameLength = 8;
// "NETID.LUNAME" at its longest.
inline constexpr std::size_t kMaxFqLuNameLength = 2 * kMaxSnaNameLength + 1;
inline constexpr char kFqLuNameSeparator = '.';

constexpr bool is_sna_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '#' || c == '@';
}

// 1-8 of A-Z 0-9 $ # @ (LU names, network IDs, mode names, symbolic destination names).
constexpr bool is_sna_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxSnaNameLength) return false;
  for (char c : name) {
    if (!is_sna_name_character(c)) return false;
  }
  return true;
}

namespace detail {
// Not constexpr: reached while compiling, it makes a bad literal an error there.
void not_a_fully_qualified_lu_name();
}  // namespace detail

class FqLuName {
 public:
  constexpr FqLuName() = default;

  // A literal: FqLuName name = "NET1.NODEA". One that is not a fully qualified LU name fails to
  // compile.
  template <std::size_t N>
  consteval FqLuName(const char (&literal)[N]) {
    if (!assign(std::string_view(literal, N - 1))) detail::not_a_fully_qualified_lu_name();
  }

  // "NETID.LUNAME", each part an SNA name; nothing for any other text (no blanks are trimmed).
  static constexpr std::optional<FqLuName> parse(std::string_view text) {
    FqLuName name;
    if (!name.assign(text)) return std::nullopt;
    return name;
  }

  // The two parts given apart; nothing when either is not an SNA name.
  static constexpr std::optional<FqLuName> of(std::string_view network_id,
                                              std::string_view lu_name) {
    FqLuName name;
    if (!is_sna_name(network_id) || !is_sna_name(lu_name)) return std::nullopt;
    name.network_id_size_ = copy(network_id, name.network_id_);
    name.lu_name_size_ = copy(lu_name, name.lu_name_);
    return name;
  }

  constexpr bool empty() const { return network_id_size_ == 0; }
  constexpr std::string_view network_id() const { return {network_id_.data(), network_id_size_}; }
  constexpr std::string_view lu_name() const { return {lu_name_.data(), lu_name_size_}; }

  // "NETID.LUNAME"; "" when empty.
  std::string text() const {
    if (empty()) return {};
    std::string out(network_id());
    out += kFqLuNameSeparator;
    out += lu_name();
    return out;
  }

  friend constexpr bool operator==(const FqLuName& a, const FqLuName& b) {
    return a.network_id() == b.network_id() && a.lu_name() == b.lu_name();
  }
  // The order of the written texts, without writing them.
  friend constexpr std::strong_ordering operator<=>(const FqLuName& a, const FqLuName& b) {
    for (std::size_t i = 0;; ++i) {
      const int x = a.at(i);
      const int y = b.at(i);
      if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
      if (x < 0) return std::strong_ordering::equal;
    }
  }
  // Written into a message: its text.
  friend std::string operator+(std::string left, const FqLuName& right) {
    return left += right.text();
  }
  friend std::string operator+(const FqLuName& left, std::string_view right) {
    return left.text() += right;
  }
  // Whether its text is this literal: what tests compare with.
  template <std::size_t N>
  friend bool operator==(const FqLuName& a, const char (&text)[N]) {
    return a.text() == std::string_view(text, N - 1);
  }

 private:
  using Part = std::array<char, kMaxSnaNameLength>;

  static constexpr std::uint8_t copy(std::string_view from, Part& to) {
    for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i];
    return static_cast<std::uint8_t>(from.size());
  }

  constexpr bool assign(std::string_view text) {
    const std::size_t separator = text.find(kFqLuNameSeparator);
    if (separator == std::string_view::npos) return false;
    auto parts = of(text.substr(0, separator), text.substr(separator + 1));
    if (!parts) return false;
    *this = *parts;
    return true;
  }

  // The i-th byte of the text (unsigned), or -1 past its end.
  constexpr int at(std::size_t i) const {
    const std::size_t separator = empty() ? 0 : network_id_size_;
    const std::size_t size = empty() ? 0 : network_id_size_ + 1u + lu_name_size_;
    if (i >= size) return -1;
    const char c = i < separator    ? network_id_[i]
                   : i == separator ? kFqLuNameSeparator
                                    : lu_name_[i - separator - 1];
    return static_cast<unsigned char>(c);
  }

  Part network_id_{};
  Part lu_name_{};
  std::uint8_t network_id_size_ = 0;
  std::uint8_t lu_name_size_ = 0;
};

}  // namespace tavrin
