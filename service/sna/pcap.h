// A line trace in the classic pcap format: each HPR/IP datagram is written as the IPv4/UDP
// packet that carried it (link type raw IPv4), so that Wireshark decodes the LLC frame inside
// with "-d udp.port==12000,llc" and the same for the other four ports.
//
// pcap_file_header and pcap_record lay out bytes and nothing else; PcapWriter puts them in a
// file it creates (or empties) and owns until close. The IP header carries the precedence of
// the datagram's port, a fresh identification per packet and a correct checksum, as does the
// UDP header. Timestamps are the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace pcap {
inline constexpr std::uint32_t kMagic = 0xA1B2C3D4;  // written least significant byte first
inline constexpr std::uint16_t kVersionMajor = 2;
inline constexpr std::uint16_t kVersionMinor = 4;
inline constexpr std::uint32_t kSnapLength = 65535;
inline constexpr std::uint32_t kLinkTypeRawIp = 101;
inline constexpr std::size_t kFileHeaderSize = 24;
inline constexpr std::size_t kRecordHeaderSize = 16;
inline constexpr std::size_t kIpHeaderSize = 20;
inline constexpr std::size_t kUdpHeaderSize = 8;
inline constexpr std::size_t kMaxPayload = 65535 - kIpHeaderSize - kUdpHeaderSize;
inline constexpr std::uint8_t kIpVersionIhl = 0x45;
inline constexpr std::uint16_t kDontFragment = 0x4000;
inline constexpr std::uint8_t kTtl = 64;
inline constexpr std::uint8_t kProtocolUdp = 17;
}  // namespace pcap

using Ipv4Address = std::array<std::uint8_t, 4>;

struct TracedDatagram {
  std::uint32_t seconds = 0;
  std::uint32_t microseconds = 0;
  Ipv4Address source{};
  Ipv4Address destination{};
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  std::uint8_t tos = 0;  // precedence_tos of the port offset (ip_ports.h)
  ByteView payload;        // the LLC frame
};

Bytes pcap_file_header();
// The record header and the IPv4/UDP packet; empty when the payload exceeds pcap::kMaxPayload.
Bytes pcap_record(const TracedDatagram& datagram, std::uint16_t ip_id);

class PcapWriter {
 public:
  // Creates or empties the file and writes the file header. On failure returns false with why.
  bool open(const std::string& path, std::string& error);
  // False when the file is not open, the payload is too large or the write failed.
  bool write(const TracedDatagram& datagram);
  // Flushes and closes; false when a write was lost.
  bool close();

 private:
  std::ofstream file_;
  std::uint16_t next_id_ = 1;
};

}  // namespace tavrin::sna
