// What the tests that decode a capture with tshark share: finding tshark on PATH, running it (or
// any program) through the project's one spawn path to take its standard output, and reading a
// line trace of HPR/IP links with it: its problems, and the fields of each packet.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::sna::testing {

// The path of tshark found on PATH; empty when there is none (the decode tests then skip).
std::string find_tshark();

// Runs args[0] with args (no shell, no PATH search) and returns its standard output, or nullopt
// when it could not start or did not exit with 0. Its standard error goes to /dev/null.
std::optional<std::string> output_of(const std::vector<std::string>& args);

// tshark reading a pcap whose UDP ports from each first port on (five each) carry LLC frames.
struct TraceReader {
  std::string tshark;
  std::string path;
  std::vector<int> first_ports;
  std::vector<std::string> command(const std::vector<std::string>& options) const;
};

// The lines of the full decode that say a packet is malformed, cut short, an expert finding, an
// exception or a dissector bug, and the expert table's lines; nullopt when tshark failed.
std::optional<std::vector<std::string>> decode_problems(const TraceReader& reader);
// Each packet's fields (several occurrences joined by ','), one row per packet; nullopt when
// tshark failed.
std::optional<std::vector<std::vector<std::string>>> decode_fields(
    const TraceReader& reader, const std::vector<std::string>& names);

}  // namespace tavrin::sna::testing
