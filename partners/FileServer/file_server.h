// FileServer: the file server transaction program that PULLDOC copies files from. The attach
// manager starts it for an incoming conversation to TP "FileServer"; it takes that conversation
// (a mapped conversation at sync level confirm), receives the request record, and sends the named
// file's contents as data records with no framing of their own, then deallocates at sync level so
// that the requester confirms it has everything. A file it cannot open, or may not serve, is
// answered with SEND_ERROR and an abnormal deallocation.
//
// Files are served from under the serve root only (common/served_path.h): TAVRIN_SERVE_ROOT, else
// the working folder the attach manager gives the program. A relative name is taken from the root,
// an absolute one inside it is served, and a name that resolves outside it ("..", a symbolic link,
// another absolute path) is answered exactly as a missing file.
//
// Progress and failures go to standard output with the server-side messages of APX.MSG (bound
// into the program); the attach manager sends that output to the node's TP log. This unit holds
// the steps; main reads the setting and calls run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "zolvane/far_ptr.h"

namespace file_server {

inline constexpr char kTpName[] = "FileServer";
inline constexpr std::uint16_t kBufferSize = 61440;  // the data buffer, and the largest record sent

// The older setting: "0", when TAVRIN_SERVE_ROOT is not set, makes the root "/" (any path the
// server can read).
inline constexpr char kRootOnlySetting[] = "FILESERVER_ROOT_ONLY";

struct Settings {
  std::string root;  // the canonical serve root; empty serves nothing
};

// The program-wide items.
struct Server {
  Settings settings;
  std::uint16_t selector = 0;      // the data buffer's segment
  std::uint8_t* buffer = nullptr;  // kBufferSize bytes
  bool has_conversation = false;   // RECEIVE_ALLOCATE gave tp_id and conv_id
  std::array<std::uint8_t, 8> tp_id{};
  std::uint32_t conv_id = 0;
  bool mapped = true;              // the conversation's type, for the opext of later verbs
};

// The settings from the environment: TAVRIN_SERVE_ROOT, else FILESERVER_ROOT_ONLY=0 for "/", else
// the working folder.
Settings read_settings();

// The whole run; returns the exit status (common::exit_status of the code it ends with): 0 when
// the file was served and the requester confirmed it, else the failing verb's primary_rc or the
// Zolvane return code (110 also for a name outside the root); 1 when the request named no file,
// the conversation was of the wrong kind or the service cannot be used.
int run(const Settings& settings);

// The filespec in a request record of which `length` bytes arrived (at most the
// record's 261 bytes are looked at): the bytes after the count byte up to the first zero byte, or
// up to the end of what arrived when there is none. The count byte is not trusted (it wraps for
// long names). Nothing when not even the count byte arrived.
std::optional<std::string> parse_request(const std::uint8_t* record, std::size_t length);

}  // namespace file_server
