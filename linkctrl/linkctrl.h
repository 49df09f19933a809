// LINKCTRL's logic: brings the local node's APPC activity down in order. It stops the attach
// manager (STOP_AM); then resets the session limits of every local LU with each of its partner
// LUs (CNOS); then, when every CNOS was done, deactivates the sessions of every LU, partner LU and
// mode (DEACTIVATE_SESSION) and every logical link (DEACTIVATE_LOGICAL_LINK). The names come from
// DISPLAY sections 1 (LUs, partners, modes) and 5 (links), asked in the 44-byte, 9-section layout.
//
// Every verb goes through the APPC entry and carries the management key; after each one a result
// line and the text of its outcome (outcomes.h) go to the program's output. No outcome ends the
// run early: run_linkctrl answers 0. The one way the run ends before its end is a DISPLAY buffer
// that cannot be obtained: allocate_shared_buffer shows why, and run_linkctrl answers the exit
// status of its Zolvane code.
//
// The verb blocks are the operations' own, zeroed for each verb; the names in them are copied as
// DISPLAY gives them, unconverted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/shared_buffer.h"
#include "display_data.h"
#include "outcomes.h"

namespace linkctrl {

inline constexpr std::uint32_t kDisplayBufferSize = 65530;
inline constexpr std::size_t kKeyWidth = 8;

using ManagementKey = std::array<std::uint8_t, kKeyWidth>;
using Name = std::array<std::uint8_t, 8>;       // an LU alias, partner LU alias or mode name
using LinkName = std::array<std::uint8_t, 12>;  // a link entry's link name field, whole

struct Linkctrl {
  std::FILE* out = stdout;
  ManagementKey key{};
  common::SharedBuffer display_buffer;  // from allocate_shared_buffer until release
};

inline constexpr char kUsage[] =
    "usage: LINKCTRL [management key]\n"
    "Shuts the APPC activity of the node TAVRIN_NODE names down: stops its attach manager,\n"
    "takes every session limit to zero, and deactivates its sessions and logical links.\n"
    "The key travels upper-cased, as its first 8 characters, blank-filled; without one,\n"
    "as 8 zero bytes. A first argument beginning with -- is no key: it shows this text.\n";

// The whole run; arguments are the command line after the program name. Answers the exit code.
// A first argument beginning with "--" (--help, --version, ...) is not taken for a key: the
// usage goes to out, no verb is issued, and the answer is 0.
int run_linkctrl(const std::vector<std::string>& arguments, std::FILE* out = stdout);

// The key from the first argument: a-z upper-cased, its first 8 characters, blank-filled; with no
// argument, 8 zero bytes. Further arguments are ignored.
ManagementKey build_key(const std::vector<std::string>& arguments);

// The verbs, one operation each: issue, print the result line and the outcome, answer the result.
Result stop_am(Linkctrl& program);
Result cnos(Linkctrl& program, const Name& lu_alias, const Name& partner_lu_alias);
Result deactivate_session(Linkctrl& program, const Name& lu_alias, const Name& partner_lu_alias,
                          const Name& mode_name);
Result deactivate_logical_link(Linkctrl& program, const LinkName& link_name);

// DISPLAY of one section (0 to 8) into the DISPLAY buffer: the section's offset in the buffer, or
// none when the verb failed, the node returned no section, or its pointer does not name a section
// header inside the buffer.
std::optional<std::size_t> display(Linkctrl& program, unsigned section);
// What the last DISPLAY filled: the whole DISPLAY buffer.
DisplayData display_data(const Linkctrl& program);

// The three walks, in the order the run takes them.
Result cnos_walk(Linkctrl& program);
void session_walk(Linkctrl& program);
void link_walk(Linkctrl& program);

// DosFreeSeg of the DISPLAY buffer; a failure is shown with its code.
void release_display_buffer(Linkctrl& program);

}  // namespace linkctrl
