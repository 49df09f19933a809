/*
 * Splits a listening address into host and port, checks both by their characters alone, and builds
 * from them the key that check_links uses to spot one address given twice. The key is written only
 * after every check has passed, so a refused text leaves the caller's string as it was.
 */
#include "address.h"

#include <algorithm>

namespace tavrin::config {

bool parse_listen_address(std::string_view text, std::string& key) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return false;  // IPv6 needs its brackets
  }
  const bool host_ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '_';
  });
  if (!host_ok || port.empty() || port.size() > 5) return false;
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // At most five digits reach the conversion, so it cannot overflow; 99999 still converts and is
  // refused by the range test below.
  const int number = std::stoi(std::string(port));
  if (number < 1 || number > 65535) return false;

  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // Printing the number instead of the text drops leading zeros: HOST:0080 and host:80 both give
  // host:80.
  key = (text.front() == '[' ? "[" + lower + "]" : lower) + ":" + std::to_string(number);
  return true;
}

}  // namespace tavrin::config
