// The reference frames of the HPR/IP byte notes (docs/hpr-ip.md): a link activated by XID3,
// Route Setup, an RTP connection carrying a BIND, conversations, CNOS, RTP status and ARB,
// UNBIND and DISC. Each is a model built from the library's encoders' inputs and the bytes the
// notes give for it (LLC header onward), which tshark decoded cleanly. Node A (NETA.NODEA) is
// 10.0.0.1, node B (NETB.NODEB) 10.0.0.2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_model.h"

namespace tavrin::sna::testing {

struct ReferenceFrame {
  int number;         // in the notes' frame list
  std::string name;
  std::uint16_t port;
  bool from_b;        // sent by node B
  FrameModel model;
  std::string hex;
};

std::vector<ReferenceFrame> reference_frames();

}  // namespace tavrin::sna::testing
