/*
 * Drives one run: it loads the texts, allocates the working buffer, probes the display level,
 * prints the header and then shows each adjacent node through one conversation. The order matters,
 * because failures are reported with catalogue texts, the DISPLAY calls need the buffer, and the
 * header's last text depends on the probe. A failure after the header only shortens the report;
 * the exit code stays kExitDone.
 */
#include "hubwatch.h"

#include <cstdio>

#include "apd_messages.h"
#include "gateway.h"
#include "local_display.h"
#include "zolvane/segments.h"

namespace hubwatch {
namespace {

// The header is written whatever the output switch says; texts not retrieved are empty.
void write_header(Hubwatch& program) {
  Catalogue& catalogue = program.catalogue;
  const unsigned last =
      program.second_display_available ? apd::kHeaderNewLayout : apd::kHeaderOldLayout;
  for (const unsigned number : {apd::kHeaderFirst, apd::kHeaderSecond, apd::kHeaderThird, last}) {
    std::printf("%s", slot_text(catalogue, number));
  }
}

}  // namespace

int run(Hubwatch& program) {
  program.catalogue.output_on = true;
  load_catalogue(program.catalogue);

  std::uint16_t selector = 0;
  const std::uint16_t allocated = DosAllocSeg(kWorkingBufferSize, &selector, zolvane::kSegGiveable);
  if (allocated != 0) {
    write_number_message(program.catalogue, slot_text(program.catalogue, apd::kBufferNotObtained),
                         allocated);
    std::fflush(stdout);
    return kExitFailed;
  }
  program.buffer.selector = selector;
  program.buffer.data = zolvane::segment_address(selector);

  if (!probe_display_level(program)) {
    std::fflush(stdout);
    return kExitFailed;
  }
  write_header(program);

  AdjacentNodeList adjacent_nodes;
  if (get_local_node_name(program, program.local_node_name.data())) {
    // The list holds copies of the names, so it outlives the working buffer's contents, which
    // show_gateway overwrites for each node. No conversation is started when the list is empty.
    adjacent_nodes = get_adjacent_nodes(program);
    if (!adjacent_nodes.empty() && start_tp(program)) {
      for (const AdjacentNodeName& name : adjacent_nodes) show_gateway(program, name.data());
    }
  }

  const std::uint16_t freed = DosFreeSeg(program.buffer.selector);
  program.buffer = WorkingBuffer{};
  if (freed != 0) {
    write_number_message(program.catalogue, slot_text(program.catalogue, apd::kBufferNotReleased),
                         freed);
  }
  adjacent_nodes.clear();
  std::fflush(stdout);
  return kExitDone;
}

}  // namespace hubwatch
