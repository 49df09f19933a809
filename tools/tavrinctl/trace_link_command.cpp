// tavrinctl trace-link: starts or stops a line trace of an hpr-ip link, the node writing every
// datagram of the link to a pcap file the operator names (made absolute here, since the node's
// working folder is not the operator's). The node refuses a file that exists unless --overwrite,
// and stops writing at the size limit (--limit, else its default); a stop says how far the trace
// got, and fails when the file lost datagrams to a failed write.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands.h"
#include "control_client.h"

namespace tavrin::ctl {
namespace {

using wire::ControlCommand;

// SIZE: bytes, or a number of KiB, MiB or GiB with K, M or G after it. False when it is not one;
// one too large for any limit reads as the largest number, for the node to refuse.
bool read_size(const std::string& text, std::uint64_t& bytes) {
  const std::size_t end = text.find_first_not_of("0123456789");
  const std::string number = text.substr(0, end);
  const std::string unit = end == std::string::npos ? "" : text.substr(end);
  if (number.empty() || number.size() > 15) return false;
  unsigned shift = 0;
  if (unit == "K" || unit == "k") {
    shift = 10;
  } else if (unit == "M" || unit == "m") {
    shift = 20;
  } else if (unit == "G" || unit == "g") {
    shift = 30;
  } else if (!unit.empty()) {
    return false;
  }
  const std::uint64_t value = std::strtoull(number.c_str(), nullptr, 10);
  bytes = value > (UINT64_MAX >> shift) ? UINT64_MAX : value << shift;
  return bytes > 0;
}

void print_state(const wire::TraceLinkReply& r) {
  if (r.writing) {
    std::printf("line trace of %s: writing %s (at most %llu bytes)\n", r.link_name.c_str(),
                r.path.c_str(), static_cast<unsigned long long>(r.max_bytes));
    return;
  }
  std::printf("line trace of %s stopped: %llu datagrams, %llu bytes in %s\n", r.link_name.c_str(),
              static_cast<unsigned long long>(r.datagrams),
              static_cast<unsigned long long>(r.bytes), r.path.c_str());
  if (r.full) {
    std::printf("it had stopped writing at its size limit of %llu bytes\n",
                static_cast<unsigned long long>(r.max_bytes));
  }
}

}  // namespace

int command_trace_link(const Options& options) {
  const auto& w = options.words;
  if (w.empty()) return usage_error("trace-link: name an hpr-ip link");
  if (w.size() > 1) return usage_error("trace-link: unexpected argument " + w[1]);
  if (!options.stop && options.pcap.empty()) {
    return usage_error("trace-link: say --pcap FILE to start a trace, or --stop");
  }
  if (options.stop && (options.overwrite || !options.limit.empty())) {
    return usage_error(std::string("trace-link --stop takes no option ") +
                       (options.overwrite ? "--overwrite" : "--limit"));
  }
  wire::TraceLinkRequest request;
  request.link_name = w[0];
  request.stop = options.stop;
  request.overwrite = options.overwrite;
  if (!options.limit.empty() && !read_size(options.limit, request.max_bytes)) {
    return usage_error("--limit takes a size in bytes, or with K, M or G after it, not " +
                       options.limit);
  }
  if (!options.pcap.empty()) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(options.pcap, ec);
    if (ec) {
      std::fprintf(stderr, "tavrinctl: %s: %s\n", options.pcap.c_str(), ec.message().c_str());
      return kExitFailed;
    }
    request.path = absolute.lexically_normal().string();
  }
  std::string node;
  if (!choose_node(options, node)) return kExitFailed;
  wire::TraceLinkReply reply;
  if (!answered(node, ask<ControlCommand::kTraceLink>(node, request, reply))) return kExitFailed;
  print_state(reply);
  if (!reply.write_error.empty()) {
    std::fprintf(stderr, "tavrinctl: the trace of %s lost datagrams: %s\n",
                 reply.link_name.c_str(), reply.write_error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tavrin::ctl
