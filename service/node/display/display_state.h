// What DISPLAY shows of a node, taken at one moment: its names, its LUs with their partners and
// modes, its sessions with their counters, its logical links and its X.25 physical links. Plain
// values in ASCII as the network file writes them; the section builder (section_builder.h) turns
// them into the bytes programs read. Gathering them from the running node is display_source.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "names/fq_lu_name.h"

namespace tavrin::node::display {

struct PartnerView {
  std::string alias;               // the partner LU alias
  std::vector<std::string> modes;  // the modes it is used on
};

struct LuView {
  std::string alias;
  std::vector<PartnerView> partners;
};

// One session, with the meaning of each value as session_entry.h gives it for its offset.
struct SessionView {
  std::array<std::uint8_t, 8> session_id{};
  std::uint32_t conversation_id = 0;   // 0: no conversation runs on it now
  std::string lu_alias;                // blank when the LU is not one of the node's aliases
  std::string partner_lu_alias;        // blank when no partner definition names the LU
  std::string mode;
  std::uint16_t send_ru_size = 0;
  std::uint16_t receive_ru_size = 0;
  std::uint8_t send_pacing = 0;
  std::uint8_t receive_pacing = 0;
  std::string link;                    // the link's name, as its link entry has it
  bool bound_here = false;             // this node sent the bind (assigned the addresses)
  bool active = false;                 // the bind completed
  std::string pcid_cp_name;            // NETID.NAME of the control point that bound it
  FqLuName fq_lu_name;
  FqLuName fq_partner_lu_name;
  std::uint64_t data_bytes_sent = 0;
  std::uint64_t data_bytes_received = 0;
  std::uint64_t data_rus_sent = 0;
  std::uint64_t data_rus_received = 0;
  std::uint64_t control_rus_sent = 0;
  std::uint64_t control_rus_received = 0;
};

struct LinkView {
  std::string name;
  std::string adjacent_node;  // NETID.NAME of the node at the other end
  bool active = false;
};

// An X.25 physical link as section 8 lists it; kind and state take the values of
// tavrin/display/x25_link_entry.h.
struct X25LinkRecord {
  std::string name;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
};

enum class DisplayLevel { kNew, kOld };

struct DisplayState {
  DisplayLevel level = DisplayLevel::kNew;
  std::string network_id;
  std::string node_name;  // the control point's LU name, so NETID.NAME is the node's LU
  std::vector<LuView> lus;
  std::vector<SessionView> sessions;
  std::vector<LinkView> links;
  std::vector<X25LinkRecord> x25_links;
};

}  // namespace tavrin::node::display
