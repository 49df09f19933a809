// The remote query entries: ask the node service for its product, its component services and
// their states, and start or stop them. The library exports each entry by number (the kEntry*
// constants); the functions below are bound to those numbers. Every entry returns a 32-bit code,
// 0 for success, and writes only inside the areas its parameters describe; it takes plain
// addresses. With no node running every entry answers kNotStarted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::remote_query {

// Entry numbers.
inline constexpr std::uint32_t kEntryQueryServices = 42;
inline constexpr std::uint32_t kEntryStopService = 43;
inline constexpr std::uint32_t kEntryQueryServiceState = 45;
inline constexpr std::uint32_t kEntryStartService = 46;
inline constexpr std::uint32_t kEntryStartKernel = 48;

// Return codes.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kServiceDisabled = 1;     // the network file disables the service
inline constexpr std::uint32_t kServiceCannotStart = 2;  // it cannot run (a link without a usable
                                                         // secret); the node's log says why
inline constexpr std::uint32_t kUnknownService = 22;  // the number names no service of this node
inline constexpr std::uint32_t kNotStarted = 37;      // the node service (kernel) is not running
inline constexpr std::uint32_t kInTransition = 40;    // the kernel is starting or stopping: a state
                                                      // is given, the service list is not settled
inline constexpr std::uint32_t kMoreData = 55;        // the answer area is too small; the entry
                                                      // count now holds the number needed
inline constexpr std::uint32_t kBadParameter = 87;    // a null address, an unknown query kind,
                                                      // selector or stop mode

// Query kinds and selectors of TvkQueryServices.
inline constexpr std::uint32_t kQueryServiceList = 1;  // answer: service_entry records
inline constexpr std::uint32_t kSelectAllServices = 99;
inline constexpr std::uint32_t kQueryProduct = 9;      // answer: one product_record
inline constexpr std::uint32_t kSelectProduct = 0;

// Service numbers with a meaning of their own; the node's other component services have the
// numbers their service entries give.
inline constexpr std::uint32_t kServiceAll = 1;     // every component service
inline constexpr std::uint32_t kServiceKernel = 9;  // the kernel: the node service itself

// Service states (TvkQueryServiceState).
inline constexpr std::uint32_t kStateStopped = 0;
inline constexpr std::uint32_t kStateStarting = 1;
inline constexpr std::uint32_t kStateStarted = 2;
inline constexpr std::uint32_t kStateStopping = 3;
inline constexpr std::uint32_t kStateFailed = 4;         // ended abnormally
inline constexpr std::uint32_t kStateWaitingFirst = 5;   // 5-10: waiting for another service
inline constexpr std::uint32_t kStateWaitingLast = 10;   //       (the number says which step)
inline constexpr std::uint32_t kStateDisabled = 11;      // configured not to run
inline constexpr std::size_t kStateDetailSize = 9;       // the area beside the state; zero-filled

// Stop modes (TvkStopService).
inline constexpr std::uint32_t kStopNormal = 0;     // after the work in progress has ended
inline constexpr std::uint32_t kStopImmediate = 1;  // at once

// Product kinds.
inline constexpr std::uint32_t kProductEndNode = 32;
inline constexpr std::uint32_t kProductNetworkNode = 64;

namespace service_entry {  // one entry of the service list, 16 bytes
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kName = 0;    // 8, ASCII, zero-filled; at most 7 characters
inline constexpr std::size_t kNameWidth = 8;
inline constexpr std::size_t kNumber = 8;  // 4, host order: the service number
inline constexpr std::size_t kReserved = 12;  // 4, zero
}  // namespace service_entry

namespace product_record {  // 20 bytes
inline constexpr std::size_t kSize = 20;
inline constexpr std::size_t kName = 0;      // 8, ASCII, zero-filled: the product's name
inline constexpr std::size_t kNameWidth = 8;
inline constexpr std::size_t kVersion = 8;   // 8, ASCII, zero-filled: its version
inline constexpr std::size_t kVersionWidth = 8;
inline constexpr std::size_t kKind = 16;     // 4, host order: the product kind
}  // namespace product_record

}  // namespace tavrin::remote_query

// Entry 42. Fills answer with records of the query kind (service_entry for kQueryServiceList,
// product_record for kQueryProduct). *entry_count gives, on entry, how many records answer has
// room for, and on return how many were stored; when they do not fit, the entry stores nothing,
// sets *entry_count to the number needed and answers kMoreData. On any other failure it sets
// *entry_count to 0.
std::uint32_t TvkQueryServices(std::uint32_t query_kind, std::uint32_t selector, void* answer,
                               std::uint32_t* entry_count);

// Entry 45. Zero-fills the kStateDetailSize bytes of detail and, with kOk or kInTransition, stores
// the service's state in *state; with any other code *state is left as it was. Answers
// kUnknownService for a number the node does not have.
std::uint32_t TvkQueryServiceState(std::uint32_t service_number, std::uint32_t* state,
                                   std::uint8_t* detail);

// Entry 46. Starts one component service (kServiceAll: every one). Starting a running service
// succeeds.
std::uint32_t TvkStartService(std::uint32_t service_number);

// Entry 48. Starts the kernel; both arguments are reserved and 0.
std::uint32_t TvkStartKernel(std::uint32_t reserved1, std::uint32_t reserved2);

// Entry 43. Stops a service (kServiceKernel: the kernel, and every service with it). Stopping a
// stopped service succeeds.
std::uint32_t TvkStopService(std::uint32_t stop_mode, std::uint32_t service_number);

// The entries by number: the library exports each entry under its kEntry* number, and a program
// that reaches them by number asks entry_address for the address and calls it through the entry's
// type below. The list is written once here; the real library and the fake both expand it.
#define TAVRIN_REMOTE_QUERY_ENTRIES(X)                                     \
  X(tavrin::remote_query::kEntryQueryServices, TvkQueryServices)         \
  X(tavrin::remote_query::kEntryStopService, TvkStopService)             \
  X(tavrin::remote_query::kEntryQueryServiceState, TvkQueryServiceState) \
  X(tavrin::remote_query::kEntryStartService, TvkStartService)           \
  X(tavrin::remote_query::kEntryStartKernel, TvkStartKernel)

namespace tavrin::remote_query {

// An exported entry's address, to be converted to the entry's own type before it is called.
using EntryAddress = void (*)();

// The address of the entry with this number; nullptr for a number the library does not export.
EntryAddress entry_address(std::uint32_t number);

// The entries' types, for the conversion.
using QueryServicesEntry = decltype(&::TvkQueryServices);
using StopServiceEntry = decltype(&::TvkStopService);
using QueryServiceStateEntry = decltype(&::TvkQueryServiceState);
using StartServiceEntry = decltype(&::TvkStartService);
using StartKernelEntry = decltype(&::TvkStartKernel);

}  // namespace tavrin::remote_query
