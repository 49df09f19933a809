#include "service_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli_messages.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"

namespace svcprobe {
namespace {

namespace rq = tavrin::remote_query;
namespace se = rq::service_entry;

// SVCPROBE reads a name up to its eighth byte, which it takes as the end.
constexpr std::size_t kNameLength = se::kNameWidth - 1;

struct FreeArea {
  void operator()(std::uint8_t* area) const { std::free(area); }
};
using ListArea = std::unique_ptr<std::uint8_t[], FreeArea>;

// An answer area of count entries (at least one), zero-filled; null when memory cannot be had.
// calloc leaves the pages of a large area untouched until the entry writes them.
ListArea list_area(std::uint32_t count) {
  const std::size_t entries = std::max<std::size_t>(count, 1);
  return ListArea(static_cast<std::uint8_t*>(std::calloc(entries, se::kSize)));
}

ServiceEntry read_entry(const std::uint8_t* entry) {
  ServiceEntry service;
  const char* name = reinterpret_cast<const char*>(entry + se::kName);
  service.name.assign(name, strnlen(name, kNameLength));
  service.number = tavrin::get_host32(entry + se::kNumber);
  return service;
}

bool equal_ignoring_case(const std::string& a, const std::string& b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && equal_ignoring_case(a, b, a.size());
}

}  // namespace

std::uint32_t get_service_list(Program& program) {
  program.services.clear();
  std::uint32_t room = kFirstListRoom;
  std::uint32_t count = room;
  ListArea area = list_area(room);
  std::uint32_t code =
      program.remapi.query_services(rq::kQueryServiceList, rq::kSelectAllServices, area.get(), &count);
  if (code == rq::kMoreData) {
    area.reset();
    room = count;
    area = list_area(room);
    // Without room for the list the answer stays the one that asked for more.
    if (area != nullptr) {
      code = program.remapi.query_services(rq::kQueryServiceList, rq::kSelectAllServices,
                                           area.get(), &count);
    }
  }
  if (code != rq::kOk) {
    if (code == rq::kNotStarted || code == rq::kInTransition) return rq::kOk;
    show_cli_message(program, msg::kQueryFailed, {"TvkQueryServices", std::to_string(code)});
    return code;
  }
  // Never more entries than the area holds, whatever the count says.
  const std::uint32_t entries = std::min(count, room);
  for (std::uint32_t i = 0; i < entries; ++i) {
    program.services.push_back(read_entry(area.get() + std::size_t{i} * se::kSize));
  }
  return rq::kOk;
}

std::optional<std::uint32_t> look_up_name(const Program& program, const std::string& name) {
  if (same_name(name, kKernelName)) return rq::kServiceKernel;
  if (same_name(name, kEveryServiceName)) return rq::kServiceAll;
  for (const ServiceEntry& service : program.services) {
    if (equal_ignoring_case(name, service.name, std::min(name.size(), service.name.size()))) {
      return service.number;
    }
  }
  return std::nullopt;
}

}  // namespace svcprobe
