// LINKMEND: waits for an X.25 adapter failure, finds the failed physical link in DISPLAY
// section 8, and disconnects and reconnects it through the management entry (ACSMGT), pausing
// 45 seconds after every connect that fails, until a connect succeeds; then it waits again.
//
// The steps run in the order declared here; wait_and_recover is one round of the program's
// endless loop (main.cpp). Output goes to standard output, which main makes unbuffered. The
// program keeps no state of its own beyond the link it last found, and ends only when it is
// ended from outside; a signal that would end it waits until both verbs of a recovery attempt
// have completed, so that a link is never left taken down between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tavrin/blocks/display.h"
#include "tavrin/x25.h"
#include "x25_section.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace linkmend {

inline constexpr std::uint32_t kLinkDataSize = 1024;
inline constexpr std::uint16_t kLinkDataFlags = zolvane::kSegGiveable | zolvane::kSegGettable;
inline constexpr std::size_t kEventAreaSize = 4096;
inline constexpr std::size_t kVerbBlockSize = tavrin::display::kNewSize;  // 124
inline constexpr unsigned kSection = tavrin::display::kSectionX25Links;
inline constexpr std::uint32_t kRetryPauseMilliseconds = 45000;
// After an event wait that failed without storing an event, before waiting again: a failing entry
// that returns at once must not make the program spin.
inline constexpr std::uint32_t kFailedWaitPauseMilliseconds = tavrin::x25::kEmptyWaitMilliseconds;

// The program-wide items. The verb block, event area and result have far pointers of their own
// from construction to destruction, so a Program is neither copied nor moved.
struct Program {
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::uint16_t link_data_selector = 0;  // the link data buffer, 0 until obtained
  std::array<std::uint8_t, kVerbBlockSize> verb_block{};
  std::array<std::uint8_t, kEventAreaSize> event_area{};
  std::array<std::uint8_t, 4> event_result{};  // 32-bit, host order
  zolvane::FarPtr verb_block_pointer;
  zolvane::FarPtr event_area_pointer;
  zolvane::FarPtr event_result_pointer;
  LinkToRecover link;  // the remembered link, replaced whenever a new candidate is found
};

// DosAllocSeg of the 1024-byte link data buffer with flags 3. On failure prints
// "\nAlloc Mem error code:  <code>" and "\nProgram cannot continue" and returns false; the
// caller ends with exit status 1.
bool obtain_link_data_buffer(Program& program);

// Calls the X.25 event-wait entry until it stores an adapter failure (event 23, qualifier 2).
// Other events and calls that store nothing are passed over without output.
void wait_for_adapter_failure(Program& program);

struct FoundLink {
  bool found = false;
  std::uint16_t primary_rc = 0;  // of the DISPLAY
};

// Shown after the DISPLAY line when the results did not all fit the link data buffer.
inline constexpr char kDisplayCutShort[] =
    "Display results exceed the link data buffer: looking at the links returned";

// DISPLAY of section 8 through ACSMGT into the link data buffer; prints its primary_rc; on
// success, or when the results exceed the buffer (0002 / 000001B4, then kDisplayCutShort is
// printed), walks the section and remembers the last failed link it lists.
FoundLink find_failed_link(Program& program);

// Disconnects, then connects the remembered link, printing each primary_rc; returns the
// connect's primary_rc.
std::uint16_t recover_link(Program& program);

// One round: "Waiting for Adapter Failure", the wait, the look-up, and recovery attempts with the
// 45-second pause between them until a connect succeeds.
void wait_and_recover(Program& program);

}  // namespace linkmend
