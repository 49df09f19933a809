// The fake's remote query entries (TvkQueryServices, TvkQueryServiceState, TvkStartService,
// TvkStartKernel, TvkStopService) and X.25 event wait (X25WaitEvent), and builders for the records
// they answer with.
//
// They answer through the fake's one script, like the CPI-C calls (tavrin_fake.h): script_call with
// the entry's name and a CallAnswer whose rc() is the entry's return code and whose out() values
// name its out parameters. Each call is recorded in calls() under the entry's name, its in
// parameters in ints, its out parameters as answered. Unscripted, an entry answers 0 and leaves
// every out parameter as the defaults below say.
//
// Per entry, the ints recorded and the out parameters an answer may name:
//   TvkQueryServices: query_kind, selector, entry_count (as passed) and entry_count_returned.
//     "answer": bytes placed in the answer area, at most the room of entry_count records (16
//     bytes each; 20 for kQueryProduct). "entry_count": default the whole records placed.
//   TvkQueryServiceState: service_number. "state": default 0, written only with codes 0 and 40,
//     as the real entry does. "detail": up to 9 bytes, over the zero-filled area.
//   TvkStartService: service_number. TvkStartKernel: reserved1, reserved2. TvkStopService:
//     stop_mode, service_number. No out parameters.
//   X25WaitEvent: wait_type. "event_area": bytes placed at the area's start. "result": default
//     the bytes placed, so 0 (no event) when unscripted.
//
// tavrin::remote_query::entry_address gives these same entries by number, as the real library
// does.
//
// A null address, an answer larger than the room the program offers, or an X.25 far pointer that
// does not resolve is a problem (problems()). A program that waits for X.25 events on default
// answers loops; the fake's call limit ends such a test.
//
// Example:
//
//   namespace rq = tavrin::remote_query;
//   fake::script_call("TvkQueryServices",
//                     fake::CallAnswer().rc(rq::kMoreData).out("entry_count", 9));
//   fake::script_call("TvkQueryServices", fake::CallAnswer().out(
//                         "answer", fake::service_list({{"APPC", 2}, {"GATEWAY", 4}})));
//   fake::script_call("X25WaitEvent", fake::CallAnswer().out(
//                         "event_area", fake::x25_event(tavrin::x25::kEventAdapter,
//                                                       tavrin::x25::kAdapterFailed)));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrin_fake.h"

namespace fake {

// Service entries of a service list, in order: name (at most 7 characters kept) and number.
Bytes service_list(const std::vector<std::pair<std::string, std::uint32_t>>& services);

// A product record: name and version (8 characters kept of each) and the product kind.
Bytes product_record(std::string_view name, std::string_view version, std::uint32_t kind);

// An X.25 event record, laid out as the node stores it: the information block at its usual place,
// holding the event code and qualifier.
Bytes x25_event(std::uint32_t event_code, std::uint32_t qualifier);

}  // namespace fake
