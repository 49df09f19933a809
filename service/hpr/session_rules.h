// The session mapper's own rules for what a BIND states and for what SNA has no word for: the
// RU sizes and pacing windows it puts in a BIND for the node's values, the SNASVCMG sessions
// that carry CNOS, and how an attach's acceptance is said. Plain values and pure functions;
// docs/hpr-ip.md lists each choice.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "sna/bind.h"
#include "sna/bytes.h"
#include "sna/gds.h"
#include "wire/link_protocol.h"

namespace tavrin::hpr::session_rules {

// A node's RU size of 0 (no limit) is sent as this one; any other is lowered to the nearest
// size the BIND can say, at most kMostRu, and raised to kLeastRu so that an FMH-5 fits one RU.
// kMostRu keeps one RU of the worst kind (worst_units) well inside the receiving node's pacing
// window even while that node holds what it has not yet acknowledged (up to its acknowledgement
// step) and a record it is still gathering, so that the next window can always be granted.
inline constexpr std::uint32_t kDefaultRu = 32768;
inline constexpr std::uint32_t kLeastRu = 256;
inline constexpr std::uint32_t kMostRu = 65536;

inline std::uint32_t ru_size_for(std::uint32_t node_size) {
  if (node_size == 0) return kDefaultRu;
  std::uint32_t size = std::clamp(node_size, kLeastRu, kMostRu);
  while (!sna::encode_ru_size(size)) --size;
  return size;
}

// The most pacing units one RU can bring the receiving node: every four bytes a record of its
// own, each charged as a data item.
inline constexpr std::size_t worst_units(std::uint32_t ru_size) {
  return ru_size + (ru_size / sna::gds::kHeaderSize + 1) * wire::kItemCharge;
}

// The pacing window of a BIND: the node's (0: none, sent as 1), at most what the BIND can say
// (63), and at most as many of the worst RUs as the receiving node's pacing window holds, so that
// a partner that uses its whole window never overruns it.
inline constexpr std::size_t kMostWindow = sna::bind::kWindowMask;
// A quarter of the window is left for what the node holds: more than its acknowledgement step
// and a record.
static_assert(worst_units(kMostRu) <= wire::kConversationWindow / 4 * 3);
inline std::uint8_t window_for(std::uint32_t node_window, std::uint32_t ru_size) {
  const std::size_t fits =
      std::max<std::size_t>(1, wire::kConversationWindow / worst_units(ru_size));
  const std::size_t window = std::clamp<std::size_t>(node_window, 1, std::min(kMostWindow, fits));
  return static_cast<std::uint8_t>(window);
}

// CNOS runs on sessions of this mode, which the mapper binds and answers itself: the node sees
// only the CNOS request and its reply. Their session addresses begin with kServiceSessionTag.
inline constexpr const char* kServiceMode = "SNASVCMG";
inline constexpr std::uint32_t kServiceRu = 1024;
inline constexpr std::array<std::uint8_t, 4> kServiceSessionTag = {0xE2, 0xE5, 0xC3, 0xD4};
inline wire::SessionId service_session_id(std::uint32_t number) {
  wire::SessionId id{};
  std::copy(kServiceSessionTag.begin(), kServiceSessionTag.end(), id.begin());
  for (int i = 0; i < 4; ++i) id[4 + i] = static_cast<std::uint8_t>(number >> (8 * (3 - i)));
  return id;
}
// The CNOS service TP, X'06F1', as host text one byte for one.
inline constexpr std::array<std::uint8_t, 2> kCnosTp = {0x06, 0xF1};
inline std::string cnos_tp_name() { return sna::to_host(kCnosTp); }

// An attach the receiving node took is answered with an unsolicited IPM (next window 0, which
// grants nothing more): the allocating side's node then hears kAttachAccepted, as a TCP link
// says it. A refused one is answered with FMH-7 and the refusal's sense, with CEB.
inline constexpr bool kAcceptedByIpm = true;

}  // namespace tavrin::hpr::session_rules
