// Reads the DISPLAY sections a node sends for `tavrinctl display` (the node's display control
// command: each section's bytes as the DISPLAY verb lays them out, offsets counted from the
// section's start) into plain values, by the offsets tavrin/display/ names. Every read is checked
// against the section's bytes: an entry that does not lie inside them ends its list, and the
// section is marked cut short. Names come back in ASCII with their blank fill removed. It prints
// nothing; display_command.cpp shows the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::ctl {

struct NodeNames {
  std::string network_id;
  std::string node_name;
};

struct PartnerRow {
  std::string partner_lu_alias;
  std::vector<std::string> modes;
};

struct LuRow {
  std::string lu_alias;
  std::vector<PartnerRow> partners;
};

// One session entry, a member for each field of tavrin/display/session_entry.h; the long-form
// members are zero in a short entry.
struct SessionRow {
  bool long_form = false;
  std::string session_id;  // hex
  std::uint32_t conversation_id = 0;
  std::string lu_alias;
  std::string partner_lu_alias;
  std::string mode_name;
  std::uint16_t send_ru_size = 0;
  std::uint16_t receive_ru_size = 0;
  unsigned send_pacing = 0;
  unsigned receive_pacing = 0;
  std::string link_name;
  unsigned destination_address = 0;
  unsigned origin_address = 0;
  std::string address_assignor;  // "partner" or "here"
  std::string session_type;      // "SSCP-PU", "SSCP-LU", "LU-LU"
  std::string session_state;     // "binding", "active", "unbinding"
  std::string pcid;              // hex
  std::string pcid_cp_name;
  std::string session_correlator;  // hex
  std::string fq_lu_name;
  std::string fq_partner_lu_name;
  unsigned fm_profile = 0;
  std::string pacing_type;  // "fixed", "adaptive" (long form)
  std::uint64_t data_bytes_sent = 0;
  std::uint64_t data_bytes_received = 0;
  std::uint64_t data_rus_sent = 0;
  std::uint64_t data_rus_received = 0;
  std::uint64_t control_rus_sent = 0;
  std::uint64_t control_rus_received = 0;
};

struct LinkRow {
  std::string link_name;
  std::string adjacent_node_name;
  std::string state;  // "active", "inactive"
};

struct X25LinkRow {
  std::string link_name;
  std::string kind;   // "leased", "answer", "call-out"
  std::string state;  // "disconnected", "connected", "adapter failed", "connect failed"
};

// A section as the node sent it: its number, and what of it is read. Sections other than 0, 1, 4,
// 5 and 8 give only their entry count.
struct DecodedSection {
  unsigned number = 0;
  bool cut_short = false;  // some header or entry did not lie inside the bytes
  std::uint32_t entry_count = 0;
  NodeNames node;
  std::vector<LuRow> lus;
  std::vector<SessionRow> sessions;
  std::vector<LinkRow> links;
  std::vector<X25LinkRow> x25_links;
};

DecodedSection decode_section(unsigned number, const std::vector<std::uint8_t>& bytes);

}  // namespace tavrin::ctl
