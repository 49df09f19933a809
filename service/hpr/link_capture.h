// A line trace of one HPR/IP link: every datagram the node's ports send to the link's partner or
// take from it (strangers' are not the link's), written as an IPv4/UDP packet of a pcap file
// (sna/pcap.h) with both addresses and both ports, timed by the system clock, so that Wireshark
// opens it with "-d udp.port==P,llc" for each of the five ports.
//
// The file is the operator's: an absolute path, created with mode 0600; one that exists is
// refused unless overwrite is asked, and then emptied and given mode 0600 (a path that is not a
// regular file is refused either way). The trace is bounded: once the next packet would take the
// file past max_bytes it writes no more, keeps the file whole, and says so through `stopped`;
// a write that fails ends it the same way. Records are buffered and reach the file when the
// buffer fills and at stop.
//
// The capture sets the ports' trace for its partner and removes it when stopped or destroyed;
// the ports must outlive it. Driven from the ports' io_context thread only; `stopped` is called
// from inside the trace, at most once, and must not destroy the capture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hpr/hpr_settings.h"
#include "hpr/udp_ports.h"
#include "sna/bytes.h"

namespace tavrin::hpr {

// The bounds an operator may give a trace's size, and the one taken when none is given.
inline constexpr std::uint64_t kLeastCaptureBytes = 4096;
inline constexpr std::uint64_t kMostCaptureBytes = std::uint64_t{64} << 30;
inline constexpr std::uint64_t kDefaultCaptureBytes = std::uint64_t{100} << 20;

struct CaptureRequest {
  std::string path;  // absolute
  bool overwrite = false;
  std::uint64_t max_bytes = kDefaultCaptureBytes;  // kLeastCaptureBytes..kMostCaptureBytes
};

// How far a trace got.
struct CaptureSummary {
  std::string path;
  std::uint64_t datagrams = 0;  // written to the file
  std::uint64_t bytes = 0;      // the file's size, its header included
  std::uint64_t max_bytes = 0;
  bool full = false;        // it stopped at max_bytes
  std::string write_error;  // why it stopped writing, when a write failed; else empty
  bool writing = false;     // it still takes datagrams
};

class LinkCapture {
 public:
  using Stopped = std::function<void(const CaptureSummary&)>;

  // Creates the file and starts tracing the partner's datagrams; nullptr, with why, when the
  // request or the file cannot be used.
  static std::unique_ptr<LinkCapture> start(UdpPorts& ports, const Endpoint& partner,
                                            const CaptureRequest& request, Stopped stopped,
                                            std::string& error);
  ~LinkCapture();
  LinkCapture(const LinkCapture&) = delete;
  LinkCapture& operator=(const LinkCapture&) = delete;

  // Ends the trace: flushes and closes the file. Again: the same summary.
  CaptureSummary stop();
  const CaptureSummary& summary() const { return summary_; }

 private:
  LinkCapture(UdpPorts& ports, Endpoint partner, int fd, const CaptureRequest& request,
              Stopped stopped);
  void record(const TracedDatagram& datagram);
  // Writes the buffer out; false (write_error set) when the file did not take it.
  bool flush();
  void end_writing();

  UdpPorts& ports_;
  Endpoint partner_;
  int fd_ = -1;
  Stopped stopped_;
  sna::Bytes buffer_;
  std::uint16_t next_ip_id_ = 1;
  CaptureSummary summary_;
  // What the file holds of it, at a record's end.
  std::uint64_t in_file_ = 0;
  std::uint64_t datagrams_in_file_ = 0;
};

}  // namespace tavrin::hpr
