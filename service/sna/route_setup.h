// The Route Setup GDS variable (X'12CE') that tells two adjacent HPR nodes the ANR labels of
// their RTP endpoints, and the TG descriptor control vector (X'46') it and the switching
// information segment carry. Only the container is confirmed; its body is the one of
// choices.h (reserved bytes and the TG descriptor of the one hop), and decode_route_setup keeps
// the body as read. Sending, answering and learning labels are RTP's business.
#pragma once

#include <cstdint>

#include "sna/bytes.h"
#include "sna/gds.h"

namespace tavrin::sna {

inline constexpr std::uint8_t kTgDescriptorKey = 0x46;

// The LT control vector X'46' for a TG number.
Bytes tg_descriptor_cv(std::uint8_t tg_number);
// The whole GDS variable for the one hop of a TG.
Bytes encode_route_setup(std::uint8_t tg_number);
// The variable at the front of input; refuses another ID. rest() is what follows.
Decoded<GdsVariable> decode_route_setup(ByteView input);

}  // namespace tavrin::sna
