#include "sna/pcap.h"

#include <cerrno>
#include <cstring>

namespace tavrin::sna {
namespace {

void le16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void le32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The ones' complement sum of 16-bit words, folded, before the final complement.
std::uint32_t sum16(ByteView bytes, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  if (bytes.size() % 2 != 0) sum += bytes.back() << 8;
  return sum;
}

std::uint16_t fold(std::uint32_t sum) {
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace

Bytes pcap_file_header() {
  Bytes out;
  le32(out, pcap::kMagic);
  le16(out, pcap::kVersionMajor);
  le16(out, pcap::kVersionMinor);
  le32(out, 0);  // time zone
  le32(out, 0);  // timestamp accuracy
  le32(out, pcap::kSnapLength);
  le32(out, pcap::kLinkTypeRawIp);
  return out;
}

Bytes pcap_record(const TracedDatagram& d, std::uint16_t ip_id) {
  if (d.payload.size() > pcap::kMaxPayload) return {};
  const auto udp_length = static_cast<std::uint16_t>(pcap::kUdpHeaderSize + d.payload.size());
  const auto ip_length = static_cast<std::uint16_t>(pcap::kIpHeaderSize + udp_length);

  Writer ip;
  ip.u8(pcap::kIpVersionIhl);
  ip.u8(d.tos);
  ip.u16(ip_length);
  ip.u16(ip_id);
  ip.u16(pcap::kDontFragment);
  ip.u8(pcap::kTtl);
  ip.u8(pcap::kProtocolUdp);
  ip.u16(0);  // checksum, patched below
  ip.raw(d.source);
  ip.raw(d.destination);
  ip.patch_u16(10, fold(sum16(ip.bytes())));

  Writer udp;
  udp.u16(d.source_port);
  udp.u16(d.destination_port);
  udp.u16(udp_length);
  udp.u16(0);  // checksum, patched below
  udp.raw(d.payload);
  // The pseudo-header: addresses, protocol, UDP length.
  std::uint32_t sum = sum16(d.source);
  sum = sum16(d.destination, sum);
  sum += pcap::kProtocolUdp + udp_length;
  std::uint16_t checksum = fold(sum16(udp.bytes(), sum));
  if (checksum == 0) checksum = 0xFFFF;  // zero would mean "no checksum"
  udp.patch_u16(6, checksum);

  Bytes out;
  le32(out, d.seconds);
  le32(out, d.microseconds);
  le32(out, ip_length);
  le32(out, ip_length);
  out.insert(out.end(), ip.bytes().begin(), ip.bytes().end());
  out.insert(out.end(), udp.bytes().begin(), udp.bytes().end());
  return out;
}

bool PcapWriter::open(const std::string& path, std::string& error) {
  file_.open(path, std::ios::binary | std::ios::trunc);
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const Bytes header = pcap_file_header();
  file_.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
  if (!file_) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

bool PcapWriter::write(const TracedDatagram& datagram) {
  if (!file_.is_open()) return false;
  const Bytes record = pcap_record(datagram, next_id_++);
  if (record.empty()) return false;
  file_.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
  return static_cast<bool>(file_);
}

bool PcapWriter::close() {
  if (!file_.is_open()) return false;
  file_.flush();
  const bool ok = static_cast<bool>(file_);
  file_.close();
  return ok && !file_.fail();
}

}  // namespace tavrin::sna
