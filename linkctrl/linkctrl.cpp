// LINKCTRL's main sequence, its key and its three walks over the DISPLAY data.

#include "linkctrl.h"

#include <cstring>

#include "tavrin/blocks/display.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/lu_entries.h"
#include "zolvane/segments.h"

namespace linkctrl {
namespace {

namespace lu_entry = tavrin::display::lu_entry;
namespace partner_lu_entry = tavrin::display::partner_lu_entry;
namespace mode_entry = tavrin::display::mode_entry;
namespace link_entry = tavrin::display::link_entry;

// Link entries are checked only up to the end of the link name, so a last entry cut off after its
// name is still deactivated.
constexpr std::size_t kLinkFieldsRead = link_entry::kLinkName + link_entry::kLinkNameWidth;

// Does no bounds check of its own: the N bytes must lie within the fixed size next_entry has just
// checked for this entry.
template <std::size_t N>
std::array<std::uint8_t, N> copy_field(const DisplayData& display, std::size_t at) {
  std::array<std::uint8_t, N> field;
  std::memcpy(field.data(), display.data + at, N);
  return field;
}

}  // namespace

int run_linkctrl(const std::vector<std::string>& arguments, std::FILE* out) {
  if (!arguments.empty() && arguments.front().starts_with("--")) {
    std::fputs(kUsage, out);
    return 0;
  }
  Linkctrl program;
  program.out = out;
  program.key = build_key(arguments);
  if (const common::Ending end =
          common::allocate_shared_buffer(kDisplayBufferSize, program.display_buffer)) {
    return common::exit_status(*end);
  }

  if (stop_am(program) == Result::kOk && cnos_walk(program) == Result::kOk) {
    session_walk(program);
    link_walk(program);
  }

  release_display_buffer(program);
  return 0;
}

ManagementKey build_key(const std::vector<std::string>& arguments) {
  ManagementKey key{};
  if (arguments.empty()) return key;
  // Blanks go in first, so a short key needs no padding step: "ab1" becomes "AB1" and five blanks,
  // and a ninth character is dropped.
  key.fill(' ');
  const std::string& typed = arguments.front();
  for (std::size_t i = 0; i < key.size() && i < typed.size(); ++i) {
    const char c = typed[i];
    // Only a-z is shifted, by plain arithmetic and not by locale; digits, signs and capitals pass
    // unchanged.
    key[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return key;
}

// A failed CNOS does not stop the walk: the remaining pairs still get theirs, but the one failure
// makes the whole walk kFailed. Finding no LUs is kOk, so the links are still brought down.
Result cnos_walk(Linkctrl& program) {
  const std::optional<std::size_t> section = display(program, tavrin::display::kSectionLus);
  if (!section) {
    std::fputs("DISPLAY found no LUs.\n", program.out);
    return Result::kOk;
  }
  const DisplayData data = display_data(program);
  Result walk = Result::kOk;
  // If the header cannot be read, the empty list makes the loop below run zero times.
  EntryList lus = section_entries(data, *section).value_or(EntryList{});
  while (const std::optional<std::size_t> lu = next_entry(data, lus, lu_entry::kFixedSize)) {
    const Name lu_alias = copy_field<lu_entry::kLuAliasWidth>(data, *lu + lu_entry::kLuAlias);
    EntryList partners = partner_entries(data, *lu);
    while (const std::optional<std::size_t> partner =
               next_entry(data, partners, partner_lu_entry::kFixedSize)) {
      const Name partner_alias = copy_field<partner_lu_entry::kPartnerLuAliasWidth>(
          data, *partner + partner_lu_entry::kPartnerLuAlias);
      if (cnos(program, lu_alias, partner_alias) != Result::kOk) walk = Result::kFailed;
    }
  }
  return walk;
}

// Issues its own DISPLAY, as the section offset cnos_walk used is not kept. One verb goes out per
// mode, so an LU with two partners of three modes each takes six. Their results are ignored, and
// one failure does not hold back the rest.
void session_walk(Linkctrl& program) {
  const std::optional<std::size_t> section = display(program, tavrin::display::kSectionLus);
  if (!section) {
    std::fputs("DISPLAY found no LUs.\n", program.out);
    return;
  }
  const DisplayData data = display_data(program);
  EntryList lus = section_entries(data, *section).value_or(EntryList{});
  while (const std::optional<std::size_t> lu = next_entry(data, lus, lu_entry::kFixedSize)) {
    const Name lu_alias = copy_field<lu_entry::kLuAliasWidth>(data, *lu + lu_entry::kLuAlias);
    EntryList partners = partner_entries(data, *lu);
    while (const std::optional<std::size_t> partner =
               next_entry(data, partners, partner_lu_entry::kFixedSize)) {
      const Name partner_alias = copy_field<partner_lu_entry::kPartnerLuAliasWidth>(
          data, *partner + partner_lu_entry::kPartnerLuAlias);
      // Each level keeps its own list. The outer lists have already moved past their current
      // entry, so a bad length or offset among the modes cannot disturb the walk over partners or
      // LUs.
      EntryList modes = mode_entries(data, *partner);
      while (const std::optional<std::size_t> mode =
                 next_entry(data, modes, mode_entry::kFixedSize)) {
        const Name mode_name =
            copy_field<mode_entry::kModeNameWidth>(data, *mode + mode_entry::kModeName);
        deactivate_session(program, lu_alias, partner_alias, mode_name);
      }
    }
  }
}

// Uses the same DISPLAY buffer as the walks over section 1, so it must start only after they have
// finished reading their entries.
void link_walk(Linkctrl& program) {
  const std::optional<std::size_t> section = display(program, tavrin::display::kSectionLinks);
  if (!section) {
    std::fputs("DISPLAY found no active links.\n", program.out);
    return;
  }
  const DisplayData data = display_data(program);
  EntryList links = section_entries(data, *section).value_or(EntryList{});
  while (const std::optional<std::size_t> link = next_entry(data, links, kLinkFieldsRead)) {
    deactivate_logical_link(
        program, copy_field<link_entry::kLinkNameWidth>(data, *link + link_entry::kLinkName));
  }
}

// Must come last: display and the walks use this segment, and the selector stays in the program's
// state after it has been freed. A failure is only printed and leaves the exit code at 0.
void release_display_buffer(Linkctrl& program) {
  const std::uint16_t code = DosFreeSeg(program.display_buffer.pointer.selector);
  if (code != 0) {
    std::fprintf(program.out, "Error releasing DISPLAY buffer.\nZolvane return code = %d\n",
                 code);
  }
}

}  // namespace linkctrl
