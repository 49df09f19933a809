// Listening addresses of links as a network file writes them: "host:port", or "[v6 address]:port"
// for IPv6. Only the form is checked here; whether the host resolves is the link's business.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::config {

// True when `text` has the form above with a port of 1-65535. `key` is set to a form that two
// spellings of one address share (host in lower case), for finding addresses given twice.
bool parse_listen_address(std::string_view text, std::string& key);

}  // namespace tavrin::config
