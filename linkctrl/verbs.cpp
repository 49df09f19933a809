// The five verbs of LINKCTRL: each builds its block by field name, passes it to APPC and reports
// the outcome.

#include <cstring>

#include "common/issue_verb.h"
#include "common/verb_block.h"
#include "linkctrl.h"
#include "tavrin/blocks/cnos.h"
#include "tavrin/blocks/deactivate_logical_link.h"
#include "tavrin/blocks/deactivate_session.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/stop_am.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/section_header.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"

namespace linkctrl {
namespace {

namespace op = tavrin::op;
namespace display_block = tavrin::display;

// An 8-byte name as the 8-character text the CNOS result line shows.
std::array<char, 9> name_text(const Name& name) {
  // One byte longer than the name and zeroed first, so an 8-byte name leaves a terminating zero at
  // index 8 and cnos can pass the text to %s.
  std::array<char, 9> text{};
  std::memcpy(text.data(), name.data(), name.size());
  return text;
}

}  // namespace

Result stop_am(Linkctrl& program) {
  namespace block_field = tavrin::stop_am;
  // The array starts with indeterminate bytes. clear_vcb must run before any field is written: it
  // gives the block its opcode and zeroes the rest, and would wipe whatever was set earlier.
  std::array<std::uint8_t, block_field::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kStopAm);
  std::memcpy(block.data() + block_field::kKey, program.key.data(), block_field::kKeyWidth);
  // The codes of the call are turned into a Result by report_outcome, against an outcome table
  // that belongs to this verb alone.
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  return report_outcome(program.out, "STOP_AM:", kStopAmOutcomes, codes);
}

// Both names are copied at fixed block widths, without a terminator; name_text makes the printable
// copies only for the result line.
Result cnos(Linkctrl& program, const Name& lu_alias, const Name& partner_lu_alias) {
  namespace block_field = tavrin::cnos;
  std::array<std::uint8_t, block_field::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kCnos);
  std::memcpy(block.data() + block_field::kKey, program.key.data(), block_field::kKeyWidth);
  std::memcpy(block.data() + block_field::kLuAlias, lu_alias.data(), block_field::kLuAliasWidth);
  std::memcpy(block.data() + block_field::kPartnerLuAlias, partner_lu_alias.data(),
              block_field::kPartnerLuAliasWidth);
  // The mode name stays zero: the limits of every mode between the two LUs go to 0, with no
  // contention winners, each side serving what is queued before its sessions end.
  block[block_field::kModeFlags] = block_field::kAllModes | block_field::kSetNegotiable;
  // clear_vcb has already left these three fields zero; the writes spell out the limits that this
  // verb asks for.
  tavrin::put_host16(block.data() + block_field::kSessionLimit, 0);
  tavrin::put_host16(block.data() + block_field::kMinWinnersSource, 0);
  tavrin::put_host16(block.data() + block_field::kMinWinnersTarget, 0);
  // Both drain flags share one byte, so they are combined in a single assignment; a second plain
  // assignment would drop the first.
  block[block_field::kDrainFlags] = block_field::kDrainSource | block_field::kDrainTarget;
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());

  // The longest label is 9 + 8 + 5 + 8 + 2 = 32 characters plus the terminator, so 64 bytes hold
  // it uncut.
  char label[64];
  // The name_text temporaries live until the end of this full expression, which keeps their data()
  // pointers valid throughout the snprintf call.
  std::snprintf(label, sizeof label, "CNOS: LU=%s PLU=%s  ", name_text(lu_alias).data(),
                name_text(partner_lu_alias).data());
  return report_outcome(program.out, label, kCnosOutcomes, codes);
}

Result deactivate_session(Linkctrl& program, const Name& lu_alias, const Name& partner_lu_alias,
                          const Name& mode_name) {
  namespace block_field = tavrin::deactivate_session;
  std::array<std::uint8_t, block_field::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kDeactivateSession);
  std::memcpy(block.data() + block_field::kKey, program.key.data(), block_field::kKeyWidth);
  // The session id stays zero: every session of the LU, partner LU and mode.
  std::memcpy(block.data() + block_field::kLuAlias, lu_alias.data(), block_field::kLuAliasWidth);
  std::memcpy(block.data() + block_field::kPartnerLuAlias, partner_lu_alias.data(),
              block_field::kPartnerLuAliasWidth);
  // Unlike cnos, which leaves the mode name zero to cover every mode, this verb is limited to the
  // one mode the caller names.
  std::memcpy(block.data() + block_field::kModeName, mode_name.data(),
              block_field::kModeNameWidth);
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  return report_outcome(program.out, "DEACTIVATE_SESSION:", kDeactivateSessionOutcomes, codes);
}

Result deactivate_logical_link(Linkctrl& program, const LinkName& link_name) {
  namespace block_field = tavrin::deactivate_logical_link;
  std::array<std::uint8_t, block_field::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kDeactivateLogicalLink);
  std::memcpy(block.data() + block_field::kKey, program.key.data(), block_field::kKeyWidth);
  std::memcpy(block.data() + block_field::kLinkName, link_name.data(),
              block_field::kLinkNameWidth);
  // The type is set explicitly instead of being left at the zero that clear_vcb gives it.
  block[block_field::kType] = block_field::kSoft;
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  return report_outcome(program.out, "DEACTIVATE_LOGICAL_LINK:", kDeactivateLogicalLinkOutcomes,
                        codes);
}

// Returns the section's offset within the DISPLAY buffer, not a pointer. An unknown section, a
// failed verb and an unusable section pointer all give nullopt; only the failed verb has gone
// through report_outcome with a failure.
std::optional<std::size_t> display(Linkctrl& program, unsigned section) {
  // Sections count from zero, so a number equal to the count is already out of range. The check
  // comes first because section is used below to compute positions inside the block.
  if (section >= display_block::kOldSectionCount) return std::nullopt;
  // Used twice: it is announced to the entry in the block, and it later locates the section
  // pointers. The two uses must agree, or the pointer would be read from the wrong place.
  constexpr std::uint32_t kInitialSectionLength = display_block::kOldInitialSectionLength;
  std::array<std::uint8_t, display_block::kOldSize> block;
  common::clear_vcb(block.data(), block.size(), op::kDisplay);
  tavrin::put_host32(block.data() + display_block::kInitialSectionLength, kInitialSectionLength);
  tavrin::put_host32(block.data() + display_block::kBufferLength,
                     static_cast<std::uint32_t>(program.display_buffer.size));
  zolvane::put_far_ptr(block.data() + display_block::kBufferPointer,
                       program.display_buffer.pointer);
  tavrin::put_host32(block.data() + display_block::kSectionCount, display_block::kOldSectionCount);
  // Only this section's request byte is set; the others stay zero from clear_vcb.
  block[display_block::section_request(section)] = display_block::kRequested;
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  if (report_outcome(program.out, "DISPLAY:", kDisplayOutcomes, codes) != Result::kOk) {
    return std::nullopt;
  }

  // Only a pointer into the DISPLAY buffer, with room there for the section header, names a
  // section this program reads.
  const zolvane::FarPtr pointer = zolvane::get_far_ptr(
      block.data() + display_block::section_pointer(kInitialSectionLength, section));
  // Offsets can be compared only within one segment, so the selector must match. Refusing a
  // smaller offset keeps the subtraction below from going negative: with a buffer at offset 16, a
  // section at 272 gives 256, and one at 8 is refused.
  if (pointer.is_null() || pointer.selector != program.display_buffer.pointer.selector ||
      pointer.offset < program.display_buffer.pointer.offset) {
    return std::nullopt;
  }
  const std::size_t offset = pointer.offset - program.display_buffer.pointer.offset;
  // The first test must precede the subtraction, which is unsigned and would wrap for an offset
  // past the end. With a size of 4096 and an offset of 4090, 6 bytes remain, and the section is
  // refused if its header needs more.
  if (offset > program.display_buffer.size ||
      program.display_buffer.size - offset < tavrin::display::section_header::kSize) {
    return std::nullopt;
  }
  // Only the header is known to fit; a reader must still bound whatever follows it.
  return offset;
}

// The offsets that display returns count from the start of this data, and describe the buffer as
// the latest DISPLAY left it.
DisplayData display_data(const Linkctrl& program) {
  return DisplayData{program.display_buffer.data, program.display_buffer.size};
}

}  // namespace linkctrl
