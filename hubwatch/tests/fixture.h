// What HUBWATCH's tests share: a program state with the compiled APD.MSG loaded and a working
// buffer of its own, and DISPLAY data built field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "captured_output.h"
#include "hubwatch.h"
#include "tavrin_fake.h"
#include "zolvane/segments.h"

namespace hubwatch_test {

using Bytes = std::vector<std::uint8_t>;

// A program with its catalogue loaded and a working buffer; the buffer is freed on destruction.
struct Loaded {
  std::unique_ptr<hubwatch::Hubwatch> program = std::make_unique<hubwatch::Hubwatch>();
  Loaded() {
    hubwatch::load_catalogue(program->catalogue);
    std::uint16_t selector = 0;
    DosAllocSeg(hubwatch::kWorkingBufferSize, &selector, zolvane::kSegGiveable);
    program->buffer.selector = selector;
    program->buffer.data = zolvane::segment_address(selector);
  }
  ~Loaded() { DosFreeSeg(program->buffer.selector); }
  hubwatch::Hubwatch& operator*() { return *program; }
};

inline void put(Bytes& data, std::size_t offset, const Bytes& bytes) {
  if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size());
  std::memcpy(data.data() + offset, bytes.data(), bytes.size());
}
inline void put16(Bytes& data, std::size_t offset, std::uint16_t value) {
  put(data, offset, Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}
inline void put32(Bytes& data, std::size_t offset, std::uint32_t value) {
  put16(data, offset, static_cast<std::uint16_t>(value));
  put16(data, offset + 2, static_cast<std::uint16_t>(value >> 16));
}
inline void put64(Bytes& data, std::size_t offset, std::uint64_t value) {
  put32(data, offset, static_cast<std::uint32_t>(value));
  put32(data, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// A section: header (first entry right after it) and the entries one after another.
inline Bytes section_of(const std::vector<Bytes>& entries) {
  Bytes section(8, 0);
  put32(section, 0, 8);
  put16(section, 4, static_cast<std::uint16_t>(entries.size()));
  for (const Bytes& entry : entries) section.insert(section.end(), entry.begin(), entry.end());
  return section;
}

// A link entry naming the link and the adjacent node.
inline Bytes link_entry(const std::string& link, const std::string& adjacent) {
  Bytes entry(88, 0);
  put32(entry, 0, 88);
  put(entry, 4, fake::ebcdic(link, 12));
  put(entry, 68, fake::ebcdic(adjacent, 17));
  return entry;
}

// A long-form LU-LU session entry on the link.
inline Bytes session_entry(const std::string& link, std::uint8_t session_number) {
  Bytes entry(184, 0);
  put32(entry, 0, 184);
  put(entry, 8, Bytes{0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, session_number});
  put32(entry, 16, 0x01000000u + session_number);
  put(entry, 20, fake::ascii("NODEA", 8));
  put(entry, 28, fake::ascii("ENLU", 8));
  put(entry, 36, fake::ebcdic("#INTER", 8));
  put16(entry, 44, 1024);
  put16(entry, 46, 1024);
  entry[48] = 7;
  entry[49] = 7;
  put(entry, 50, fake::ebcdic(link, 12));
  entry[62] = 0x02;
  entry[63] = session_number;
  entry[64] = 1;
  entry[65] = 2;
  entry[66] = 2;
  put(entry, 68, Bytes{0xE2, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70});
  const Bytes cp = fake::ebcdic("NET1.ENLU");
  entry[76] = static_cast<std::uint8_t>(cp.size());
  put(entry, 77, cp);
  put32(entry, 94, 0x00000100u + session_number);
  put(entry, 98, fake::ebcdic("NET1.ENLU", 17));
  put(entry, 115, fake::ebcdic("NET1.NODEA", 17));
  entry[132] = 19;
  entry[134] = 1;
  put64(entry, 136, 4096);
  put64(entry, 144, 8192);
  put64(entry, 152, 12);
  put64(entry, 160, 14);
  put64(entry, 168, 3);
  put64(entry, 176, 4);
  return entry;
}

}  // namespace hubwatch_test
