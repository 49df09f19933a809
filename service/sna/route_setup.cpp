#include "sna/route_setup.h"

#include "sna/choices.h"
#include "sna/rtp_segments.h"

namespace tavrin::sna {

Bytes tg_descriptor_cv(std::uint8_t tg_number) {
  const std::uint8_t value[] = {choice::kTgDescriptorFlags, tg_number};
  return lt_cv(kTgDescriptorKey, value);
}

Bytes encode_route_setup(std::uint8_t tg_number) {
  Writer body;
  body.zeros(choice::kRouteSetupReservedBytes);
  body.raw(tg_descriptor_cv(tg_number));
  return encode_gds(gds::kRouteSetup, body.bytes());
}

Decoded<GdsVariable> decode_route_setup(ByteView input) {
  auto variable = decode_gds(input);
  if (variable && variable->id != gds::kRouteSetup)
    return DecodeError{Fault::kUnknownFormat, gds::kId};
  return variable;
}

}  // namespace tavrin::sna
