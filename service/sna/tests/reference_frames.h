// The reference frames of HPR/IP (docs/hpr-ip.md): a link activated by XID3, Route Setup, an RTP
// connection carrying a BIND, conversations, CNOS, RTP status and ARB, UNBIND and DISC. Each is
// a model of the fields and the bytes (LLC header onward) that the frame must have, which tshark
// decodes cleanly. Numbers follow the reference list, which has no frame 36 (a FID2 frame of a
// LAN link, not carried over IP). Node A (NETA.NODEA) is
// 10.0.0.1, node B (NETB.NODEB) 10.0.0.2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_model.h"

namespace tavrin::sna::testing {

struct ReferenceFrame {
  int number;  // in the reference list
  std::string name;
  std::uint16_t port;
  bool from_b;  // sent by node B
  FrameModel model;
  std::string hex;
};

std::vector<ReferenceFrame> reference_frames();

}  // namespace tavrin::sna::testing
