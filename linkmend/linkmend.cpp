// LINKMEND's steps.

#include "linkmend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/verb_block.h"
#include "event_record.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/datetime.h"
#include "zolvane/end_signals.h"
#include "zolvane/segments.h"

namespace linkmend {

namespace display = tavrin::display;
namespace x25 = tavrin::x25;

namespace {

// The primary_rc of the block, its two bytes in their stored order.
void print_primary_rc(const char* label, const std::uint8_t* vcb) {
  // The high byte is stored first, so printing the bytes one after the other gives the code as it
  // is usually written: F0 04 shows as F004.
  std::printf("\n%s primary rc:  %2.2X%2.2X", label, vcb[tavrin::vcb::kPrimaryRc],
              vcb[tavrin::vcb::kPrimaryRc + 1]);
}

std::uint16_t primary_rc(const std::uint8_t* vcb) {
  return tavrin::get_be16(vcb + tavrin::vcb::kPrimaryRc);
}

}  // namespace

// The far pointers name arrays inside this very object, so they fit only this Program and have to
// be released before the arrays go away.
Program::Program()
    : verb_block_pointer(zolvane::far_ptr_to(verb_block.data(), verb_block.size())),
      event_area_pointer(zolvane::far_ptr_to(event_area.data(), event_area.size())),
      event_result_pointer(zolvane::far_ptr_to(event_result.data(), event_result.size())) {}

Program::~Program() {
  zolvane::release_far_ptr(verb_block_pointer);
  zolvane::release_far_ptr(event_area_pointer);
  zolvane::release_far_ptr(event_result_pointer);
  // Zero means that no segment was obtained, either because none was asked for or because the
  // allocation failed.
  if (link_data_selector != 0) DosFreeSeg(link_data_selector);
}

// Must succeed before find_failed_link is called, which hands this segment to DISPLAY and reads
// the answer from it. On failure the selector is set back to zero, so that the destructor frees
// nothing.
bool obtain_link_data_buffer(Program& program) {
  const std::uint16_t code =
      DosAllocSeg(kLinkDataSize, &program.link_data_selector, kLinkDataFlags);
  if (code == 0) return true;
  program.link_data_selector = 0;
  std::printf("\nAlloc Mem error code:  %u", static_cast<unsigned>(code));
  std::printf("\nProgram cannot continue");
  return false;
}

// Returns only when an adapter failure has been read; other events are dropped and the wait starts
// again, with no limit on time or tries.
void wait_for_adapter_failure(Program& program) {
  for (;;) {
    // Cleared first, so that a call which stores nothing is never read as the one before it.
    std::fill(program.event_result.begin(), program.event_result.end(), 0);
    const std::uint16_t code = X25WaitEvent(x25::kWaitForEvent, program.event_area_pointer,
                                            program.event_result_pointer);
    const std::uint32_t stored = tavrin::get_host32(program.event_result.data());
    // The stored length, and not the return code, decides whether there is a record to read. With
    // nothing stored, a failed call is followed by a pause, so that an error that persists does
    // not keep the loop spinning.
    if (stored == 0) {
      if (code != x25::kOk) DosSleep(kFailedWaitPauseMilliseconds);
      continue;
    }
    // The length is capped at the size of the event area, so a larger count cannot lead the reader
    // past its end.
    const std::optional<X25Event> event = read_x25_event(
        program.event_area.data(), std::min<std::size_t>(stored, program.event_area.size()));
    if (event && is_adapter_failure(*event)) return;
  }
}

FoundLink find_failed_link(Program& program) {
  std::uint8_t* vcb = program.verb_block.data();
  // The same block serves all three verbs, so it is cleared before each one; otherwise fields of
  // the verb before would be sent along.
  common::clear_vcb(vcb, program.verb_block.size(), tavrin::op::kDisplay);
  tavrin::put_host32(vcb + display::kInitialSectionLength, display::kNewInitialSectionLength);
  tavrin::put_host32(vcb + display::kBufferLength, kLinkDataSize);
  zolvane::put_far_ptr(vcb + display::kBufferPointer,
                       zolvane::make_far_ptr(program.link_data_selector));
  tavrin::put_host32(vcb + display::kSectionCount, display::kNewSectionCount);
  vcb[display::section_request(kSection)] = display::kRequested;
  ACSMGT(program.verb_block_pointer);
  print_primary_rc("Display", vcb);

  FoundLink result;
  result.primary_rc = primary_rc(vcb);
  if (result.primary_rc != tavrin::rc::kOk) {
    // A DISPLAY whose results exceed the buffer still holds the links that fit, counted in the
    // section header: those are looked at, so that a node with more X.25 links than the buffer
    // holds still gets a listed link back.
    const bool cut_short = result.primary_rc == tavrin::rc::kStateCheck &&
                           tavrin::get_be32(vcb + tavrin::vcb::kSecondaryRc) ==
                               tavrin::rc::kDisplayBufferFull;
    if (!cut_short) return result;
    std::printf("\n%s", kDisplayCutShort);
  }

  // Section 8 is read only where the section pointer names the link data buffer itself.
  const zolvane::FarPtr section = zolvane::get_far_ptr(
      vcb + display::section_pointer(display::kNewInitialSectionLength, kSection));
  const std::uint8_t* data = zolvane::segment_address(program.link_data_selector);
  const std::size_t size = zolvane::segment_size(program.link_data_selector);
  if (section.is_null() || section.selector != program.link_data_selector || data == nullptr) {
    return result;
  }
  // program.link is set only when a link is found, and recover_link depends on it, so the caller
  // has to check found first.
  if (const std::optional<LinkToRecover> link = last_failed_link(data, size, section.offset)) {
    program.link = *link;
    result.found = true;
  }
  return result;
}

// Takes the link down and connects it again. The outcome of the disconnect is only printed, and
// the connect is tried whatever it was; the connect's code alone is returned and decides whether
// the caller tries again.
std::uint16_t recover_link(Program& program) {
  namespace disconnect = tavrin::disconnect_physical_link;
  namespace connect = tavrin::connect_physical_link;
  namespace entry = tavrin::display::x25_link_entry;
  const zolvane::EndSignalHold hold;  // both verbs complete before the program may be ended
  std::uint8_t* vcb = program.verb_block.data();

  common::clear_vcb(vcb, program.verb_block.size(), tavrin::op::kDisconnectPhysicalLink);
  std::memcpy(vcb + disconnect::kLinkName, program.link.name.data(), disconnect::kLinkNameWidth);
  ACSMGT(program.verb_block_pointer);
  print_primary_rc("Disconnect Physical Link", vcb);

  // Clearing the block wipes the link name too, so it is copied in again for the connect.
  common::clear_vcb(vcb, program.verb_block.size(), tavrin::op::kConnectPhysicalLink);
  std::memcpy(vcb + connect::kLinkName, program.link.name.data(), connect::kLinkNameWidth);
  // Only a call-out link is told to dial; a link of any other kind is connected without dialling.
  vcb[connect::kDial] = program.link.kind == entry::kKindCallOut ? connect::kDialYes
                                                                 : connect::kDialNo;
  ACSMGT(program.verb_block_pointer);
  print_primary_rc("Connect Physical Link", vcb);
  return primary_rc(vcb);
}

// One call handles one failure and at most one link, and returns without recovery if no failed
// link is found. Otherwise it retries without limit, for the link found at first and with no new
// DISPLAY. The 45 in the message has to be kept in step with kRetryPauseMilliseconds.
void wait_and_recover(Program& program) {
  std::printf("\nWaiting for Adapter Failure");
  wait_for_adapter_failure(program);
  const FoundLink found = find_failed_link(program);
  if (!found.found) return;
  while (recover_link(program) != tavrin::rc::kOk) {
    std::printf("\nSleeping 45 seconds");
    DosSleep(kRetryPauseMilliseconds);
  }
}

}  // namespace linkmend
