// HUBWATCH: for every node adjacent to the local node, the sessions that node carries on its link
// back to the local node. The local node's name and links come from the local DISPLAY
// (local_display.h); each adjacent node's display server RDSPSRVR is asked for its links and
// sessions over one mapped conversation (gateway.h), and its sessions on the link back are printed
// (report.h) with texts from APD.MSG (catalogue.h).
//
// This unit holds the program-wide items, passed down by reference to every step, and the driver
// (run). The working buffer belongs to the run; every DISPLAY result and every remote request and
// reply lands in it and is overwritten by the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>

#include "catalogue.h"
#include "zolvane/far_ptr.h"

namespace hubwatch {

inline constexpr char kLocalTpName[] = "RDISPLAY";
inline constexpr char kModeName[] = "#INTER";
inline constexpr std::uint16_t kWorkingBufferSize = 65530;
inline constexpr std::size_t kNodeNameWidth = 17;  // network ID, period, node name
inline constexpr std::size_t kLinkNameWidth = 12;

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = -1;  // 255 as the process's exit code

enum class DisplayLevel { kNew, kOld };

// The segment every verb result goes to.
struct WorkingBuffer {
  std::uint16_t selector = 0;
  std::uint8_t* data = nullptr;  // kWorkingBufferSize bytes, valid until DosFreeSeg
  zolvane::FarPtr pointer() const { return zolvane::make_far_ptr(selector); }
  bool holds(const std::uint8_t* first, std::size_t count) const {
    return data != nullptr && first >= data && count <= kWorkingBufferSize &&
           static_cast<std::size_t>(first - data) <= kWorkingBufferSize - count;
  }
};

// Where the report stands between lines; kept across gateway blocks.
struct ReportState {
  int indent = 0;               // characters the last entry number took on its line
  bool at_entry_start = false;  // right after an entry number, before its first label
};

// An adjacent node's fully qualified name in ASCII, blank-padded to 17, then a zero byte.
using AdjacentNodeName = std::array<char, kNodeNameWidth + 1>;
// Built by putting each node in front: the reverse order of the link entries.
using AdjacentNodeList = std::forward_list<AdjacentNodeName>;

struct Hubwatch {
  Catalogue catalogue;  // with the output switch
  WorkingBuffer buffer;
  bool second_display_available = false;
  DisplayLevel level = DisplayLevel::kNew;
  std::array<std::uint8_t, kNodeNameWidth> local_node_name{};  // EBCDIC
  std::array<std::uint8_t, 8> tp_id{};
  ReportState report;
};

// The whole run (steps 1 to 12). Returns kExitDone, or kExitFailed when the working buffer cannot
// be obtained or the level probe fails. The program state is large; the caller owns it.
int run(Hubwatch& program);

}  // namespace hubwatch
