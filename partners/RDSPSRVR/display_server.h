// RDSPSRVR, the display server: the partner transaction program that a requester on an adjacent
// node (HUBWATCH) talks to over a mapped conversation to read this node's DISPLAY data. Started by
// the attach manager, it takes the conversation with RECEIVE_ALLOCATE and answers each 2-byte
// section request (tavrin/remote_display.h) with its own node's DISPLAY of that section: the
// 10-byte reply header, buffered with no status, then the reply data with the right to send, so
// the requester receives them as what_received 0x0002 and 0x0102. A section it cannot give is
// answered with the DISPLAY's codes in a reply header that carries the right to send itself, and
// no reply data. It ends when the requester deallocates (confirming a deallocation at sync level
// confirm) or the conversation fails.
//
// The unit holds the server's steps; main only calls serve. Failures are written to standard
// output (the node's log of the transaction program) as "Unexpected return code on ... verb".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/verb_block.h"

namespace rdspsrvr {

inline constexpr char kTpName[] = "RDSPSRVR";
inline constexpr std::uint16_t kBufferSize = 65530;
inline constexpr unsigned kLastSection = 23;

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // no buffer, or no conversation

struct Server {
  std::uint16_t selector = 0;       // the DISPLAY data buffer's segment
  std::uint8_t* buffer = nullptr;   // kBufferSize bytes
  bool old_layout = false;          // the node rejected the current DISPLAY layout once
  std::uint8_t tp_id[8] = {};
  std::uint32_t conv_id = 0;
  std::uint16_t request = 0;        // the section number of the request being answered
};

// The whole run. Returns the exit code.
int serve();

// Takes the incoming conversation for RDSPSRVR.
bool receive_allocate(Server& server);

// What this node's DISPLAY gave for a section: the codes, and on success where the section lies
// in the buffer and how many bytes of the buffer the reply carries.
struct DisplayAnswer {
  common::VerbCodes codes;
  std::size_t section_offset = 0;
  std::size_t reply_length = 0;
};

// DISPLAY of section n into the buffer, in the current layout, stepping down once to the older
// layout when the node answers 0x0001/0x000001B5. Sections 0-8 go to ACSMGT, 9-17 to APPC, 18-23
// are the second display verb's. A section outside the level, or a success that names no place in
// the buffer, answers a parameter check without data.
DisplayAnswer display_section(Server& server, unsigned n);

// How many bytes from the buffer's start the reply must carry so that the section at offset is
// whole: its header and every entry it counts. The whole buffer when the walk does not fit in it
// or the section's layout is not the common one (sections 0 and 8).
std::size_t reply_length_for(const std::uint8_t* buffer, std::size_t size, unsigned section,
                             std::size_t offset);

// Answers one section request record of length bytes, whose section number is server.request.
bool answer_request(Server& server, std::size_t length);

}  // namespace rdspsrvr
