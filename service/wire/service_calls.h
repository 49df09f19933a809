// The remote query entries and the X.25 event wait as the local protocol carries them: CallRequest
// and CallReply with call numbers of their own (above the CPI-C calls).
//
//   call               request                                  reply
//   kQueryServices     value = kind, selector, count = room     return_code, value = count,
//                      (records)                                data_out the records
//   kStopService       value = mode, service                    return_code
//   kQueryServiceState service                                  return_code, value = state
//   kStartService      service                                  return_code
//   kStartKernel       -                                        return_code
//   kX25WaitEvent      out_capacity (area size)                 data_out the event record, or
//                                                               nothing after the empty wait
#pragma once

#include <cstdint>

namespace tavrin::wire {

inline constexpr std::uint16_t kFirstServiceCall = 100;

enum class ServiceCall : std::uint16_t {
  kQueryServices = kFirstServiceCall,
  kStopService = 101,
  kQueryServiceState = 102,
  kStartService = 103,
  kStartKernel = 104,
  kX25WaitEvent = 110,
};

inline bool is_service_call(std::uint16_t call) {
  return call >= kFirstServiceCall &&
         call <= static_cast<std::uint16_t>(ServiceCall::kX25WaitEvent);
}

}  // namespace tavrin::wire
