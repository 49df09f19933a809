// The remote query entries and the X.25 event wait as the local protocol carries them: CallRequest
// and CallReply with call numbers of their own (above the CPI-C calls).
//
//   call               request                                  reply
//   kQueryServices     values[0] kind, [1] selector, [2] room   return_code, values[0] count,
//                      (records)                                data_out the records
//   kStopService       values[0] mode, [1] service              return_code
//   kQueryServiceState values[0] service                        return_code, values[0] state
//   kStartService      values[0] service                        return_code
//   kStartKernel       -                                        return_code
//   kX25WaitEvent      out_capacity (area size)                 data_out the event record, or
//                                                               nothing after the empty wait
#pragma once

#include <cstdint>

namespace tavrin::wire {

enum class ServiceCall : std::uint16_t {
  kQueryServices = 100,
  kStopService = 101,
  kQueryServiceState = 102,
  kStartService = 103,
  kStartKernel = 104,
  kX25WaitEvent = 110,
};

inline bool is_service_call(std::uint16_t call) { return call >= 100 && call <= 110; }

}  // namespace tavrin::wire
