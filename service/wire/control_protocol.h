// The operator's control protocol: every command tavrinctl sends a node over its local socket,
// with its request and its reply, in one catalogue (TAVRIN_CONTROL_COMMANDS below) that the node
// and tavrinctl both expand.
//
// A request travels as a ControlRequest frame (local_protocol.h): the command's number and its
// request body; the answer as a ControlReply frame: the command's number, a status, whether more
// replies follow, a reason when refused, and the reply body. Each body is a plain struct that
// lists its fields once, in fields(v), as v("key", member); that list encodes the body with the
// local protocol's Writer and decodes it, bounds-checked, with its Reader (control_codec.h), and
// tavrinctl names the fields in its JSON by the same keys, so one thing has one name everywhere.
//
// Streams. Most commands are answered by one reply. A command may instead be answered by a
// stream of replies on its connection: each reply but the last has `more` set, and the last one
// (more clear, its body possibly empty, or a refusal) ends the stream. The client reads replies
// until one has more clear, or closes the connection to end the stream early; the node then
// drops the stream and never waits for its reader (a stream is fed from the node's loop and each
// reply is queued on the connection, so a reader that falls behind costs only its queue, which a
// stream bounds: what does not fit is dropped and counted in the next reply that does). A
// connection carrying a stream sends no other request. `log` with `follow` streams, and `trace`.
//
// Names in bodies are as the node knows them: LU names fully qualified (fq_lu_name,
// fq_partner_lu_name), aliases as configured (lu_alias, partner_lu_alias), link and mode names as
// configured; session ids as 16 upper-case hex digits; times in seconds since the epoch (UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::wire {

// ControlReply::status.
inline constexpr std::uint8_t kControlDone = 0;     // the body is the command's reply
inline constexpr std::uint8_t kControlRefused = 1;  // error says why; the body is empty
inline constexpr std::uint8_t kControlUnknown = 2;  // the node has no such command (an older node)

// The most entries one reply of a stream carries (log entries, say); a longer answer goes as a
// stream so that no reply nears the frame limit.
inline constexpr std::size_t kControlBatch = 1000;

struct Empty {
  template <class V> void fields(V&) {}
};

// --- status, links ---------------------------------------------------------------------------

struct SessionInfo {
  std::string session_id;  // 16 upper-case hex digits
  std::string fq_lu_name;
  std::string fq_partner_lu_name;
  std::string mode_name;
  bool bound_here = false;  // else bound by the partner
  bool in_use = false;
  std::uint32_t conversation_id = 0;  // the conversation on it now; 0 when free
  std::uint32_t send_ru_size = 0;
  std::uint32_t receive_ru_size = 0;
  std::uint32_t send_pacing = 0;
  std::uint32_t receive_pacing = 0;
  std::uint64_t conversations = 0;  // conversations it has carried
  std::uint64_t data_bytes_sent = 0;
  std::uint64_t data_bytes_received = 0;

  template <class V> void fields(V& v) {
    v("session_id", session_id); v("fq_lu_name", fq_lu_name);
    v("fq_partner_lu_name", fq_partner_lu_name); v("mode_name", mode_name);
    v("bound_here", bound_here); v("in_use", in_use); v("conversation_id", conversation_id);
    v("send_ru_size", send_ru_size); v("receive_ru_size", receive_ru_size);
    v("send_pacing", send_pacing); v("receive_pacing", receive_pacing);
    v("conversations", conversations); v("data_bytes_sent", data_bytes_sent);
    v("data_bytes_received", data_bytes_received);
  }
};

// Link states (LinkInfo::state).
inline constexpr std::string_view kLinkActive = "active";
inline constexpr std::string_view kLinkGoingDown = "active, going down";
inline constexpr std::string_view kLinkInactive = "inactive";
inline constexpr std::string_view kLinkNotStarted = "not started";

struct LinkInfo {
  std::string link_name;
  std::string adjacent_node_name;  // the partner node, NETID.NODE
  std::string state;               // kLink*
  std::string state_detail;        // why, when it is not simply so; else empty
  bool encrypted = false;
  bool connects = false;           // this node connects; else it takes the partner's connection
  std::string address;             // where it connects to, or where it listens
  std::optional<std::int64_t> since;  // when it last came up or went down; none: never since start
  std::uint64_t times_up = 0;         // how often it came up since the node started
  std::uint64_t messages_sent = 0;    // link messages, on every connection since the node started
  std::uint64_t messages_received = 0;
  std::string last_error;             // the last failure to reach the partner, or why it last
                                      // went down; empty when none
  std::uint32_t session_count = 0;
  std::uint32_t conversation_count = 0;
  std::vector<SessionInfo> sessions;

  template <class V> void fields(V& v) {
    v("link_name", link_name); v("adjacent_node_name", adjacent_node_name); v("state", state);
    v("state_detail", state_detail); v("encrypted", encrypted); v("connects", connects);
    v("address", address); v("since", since); v("times_up", times_up);
    v("messages_sent", messages_sent); v("messages_received", messages_received);
    v("last_error", last_error); v("session_count", session_count);
    v("conversation_count", conversation_count); v("sessions", sessions);
  }
};

struct ServiceInfo {
  std::string name;
  std::uint32_t number = 0;
  std::string state;  // "started", "stopped", ... as the remote query entries name them

  template <class V> void fields(V& v) { v("name", name); v("number", number); v("state", state); }
};

// An injected fault: the next `remaining` verbs of an opcode (interface "verb") or calls of a
// CPI-C call ("call") answer the given codes, for one program or (program empty) any.
struct FaultInfo {
  std::string interface;  // "verb" or "call"
  std::uint32_t opcode = 0;  // verb
  std::string call_name;     // call
  std::uint32_t primary_rc = 0;
  std::uint32_t secondary_rc = 0;
  std::uint32_t sense_data = 0;
  std::int32_t return_code = 0;
  std::uint32_t remaining = 1;
  std::string program;

  template <class V> void fields(V& v) {
    v("interface", interface); v("opcode", opcode); v("call_name", call_name);
    v("primary_rc", primary_rc); v("secondary_rc", secondary_rc); v("sense_data", sense_data);
    v("return_code", return_code); v("remaining", remaining); v("program", program);
  }
};

struct StatusReply {
  std::string node_name;
  std::string network_id;
  std::uint32_t processes = 0;  // connected processes, the operator's tool not counted
  std::uint32_t transaction_programs = 0;
  std::uint32_t conversation_ends = 0;
  std::string attach_manager;  // "started", "stopping" or "stopped"
  std::uint32_t conversations_waiting_for_start = 0;
  std::uint32_t conversations_queued = 0;
  std::uint32_t programs_waiting_for_conversation = 0;
  std::optional<std::uint32_t> x25_event_waiters;  // none: the node has no X.25 adapter
  std::uint32_t trace_readers = 0;  // trace streams open now
  std::uint64_t trace_events = 0;   // verbs and calls traced since the node started
  std::vector<LinkInfo> links;
  std::vector<ServiceInfo> services;
  std::vector<FaultInfo> faults;

  template <class V> void fields(V& v) {
    v("node_name", node_name); v("network_id", network_id); v("processes", processes);
    v("transaction_programs", transaction_programs); v("conversation_ends", conversation_ends);
    v("attach_manager", attach_manager);
    v("conversations_waiting_for_start", conversations_waiting_for_start);
    v("conversations_queued", conversations_queued);
    v("programs_waiting_for_conversation", programs_waiting_for_conversation);
    v("x25_event_waiters", x25_event_waiters); v("trace_readers", trace_readers);
    v("trace_events", trace_events); v("links", links); v("services", services);
    v("faults", faults);
  }
};

struct LinksReply {
  std::vector<LinkInfo> links;
  template <class V> void fields(V& v) { v("links", links); }
};

// --- modes, tps, conversations ---------------------------------------------------------------

struct ModeInfo {
  std::string lu_alias;
  std::string fq_lu_name;
  std::string partner_lu_alias;
  std::string fq_partner_lu_name;
  std::string mode_name;
  std::uint32_t session_limit = 0;
  std::uint32_t contention_winners = 0;  // active sessions this LU bound: it speaks first on them
  std::uint32_t active_sessions = 0;
  bool cnos_pending = false;  // a change of the limits is outstanding

  template <class V> void fields(V& v) {
    v("lu_alias", lu_alias); v("fq_lu_name", fq_lu_name); v("partner_lu_alias", partner_lu_alias);
    v("fq_partner_lu_name", fq_partner_lu_name); v("mode_name", mode_name);
    v("session_limit", session_limit); v("contention_winners", contention_winners);
    v("active_sessions", active_sessions); v("cnos_pending", cnos_pending);
  }
};

struct ModesReply {
  std::vector<ModeInfo> modes;
  template <class V> void fields(V& v) { v("modes", modes); }
};

struct TpInstance {
  std::uint32_t pid = 0;
  std::string fq_partner_lu_name;  // who allocated the conversation it was started for
  std::int64_t started = 0;

  template <class V> void fields(V& v) {
    v("pid", pid); v("fq_partner_lu_name", fq_partner_lu_name); v("started", started);
  }
};

struct TpInfo {
  std::string tp_name;
  std::string start;  // "new" (a process for each conversation) or "queue" (started by hand)
  std::string command;  // empty for a TP started by hand
  bool builtin = false;  // served by every node without a definition
  std::vector<TpInstance> instances;  // processes the attach manager started that still run

  template <class V> void fields(V& v) {
    v("tp_name", tp_name); v("start", start); v("command", command); v("builtin", builtin);
    v("instances", instances);
  }
};

struct TpsReply {
  std::vector<TpInfo> tps;
  template <class V> void fields(V& v) { v("tps", tps); }
};

struct ConversationInfo {
  std::uint32_t conversation_id = 0;
  std::string interface;  // "APPC" or "CPI-C"
  std::string tp_name;
  std::uint32_t pid = 0;
  std::string fq_lu_name;
  std::string fq_partner_lu_name;
  std::string mode_name;
  std::string link_name;  // empty for a partner on this node
  std::string state;      // "send", "receive", "confirm", ...
  std::uint64_t data_bytes_sent = 0;
  std::uint64_t data_bytes_received = 0;
  std::int64_t started = 0;

  template <class V> void fields(V& v) {
    v("conversation_id", conversation_id); v("interface", interface); v("tp_name", tp_name);
    v("pid", pid); v("fq_lu_name", fq_lu_name); v("fq_partner_lu_name", fq_partner_lu_name);
    v("mode_name", mode_name); v("link_name", link_name); v("state", state);
    v("data_bytes_sent", data_bytes_sent); v("data_bytes_received", data_bytes_received);
    v("started", started);
  }
};

struct ConversationsReply {
  std::vector<ConversationInfo> conversations;
  template <class V> void fields(V& v) { v("conversations", conversations); }
};

// --- operator controls -----------------------------------------------------------------------

struct StartupProblem {
  std::string part;
  std::string reason;
  template <class V> void fields(V& v) { v("part", part); v("reason", reason); }
};

struct StartupReply {
  std::vector<StartupProblem> problems;
  template <class V> void fields(V& v) { v("problems", problems); }
};

struct AttachManagerReply {
  std::string attach_manager;
  template <class V> void fields(V& v) { v("attach_manager", attach_manager); }
};

// link start / link stop: one link by name, or every link.
struct LinkStartRequest {
  std::string link_name;
  bool all = false;
  std::uint32_t wait_ms = 0;  // answer once the links are active, or when this has passed

  template <class V> void fields(V& v) { v("link_name", link_name); v("all", all); v("wait_ms", wait_ms); }
};

struct LinkStopRequest {
  std::string link_name;
  bool all = false;
  bool now = false;  // end its sessions at once, rather than once they are out of use

  template <class V> void fields(V& v) { v("link_name", link_name); v("all", all); v("now", now); }
};

// What a link start or stop did to one link (LinkOutcome::outcome).
inline constexpr std::string_view kLinkStarted = "started";         // released; it connects
inline constexpr std::string_view kLinkWaitsForPartner = "waits for the partner";  // released; the
                                                                    // partner connects it
inline constexpr std::string_view kLinkConnectedByPartner = "connected by the partner";  // not
                                                                    // held: nothing to start here
inline constexpr std::string_view kLinkAlreadyActive = "already active";
inline constexpr std::string_view kLinkGoingDownNow = "going down";  // once its sessions are free
inline constexpr std::string_view kLinkHeldDown = "held down";      // it was not active
inline constexpr std::string_view kLinkStoppingAlready = "going down already";

struct LinkOutcome {
  std::string link_name;
  std::string adjacent_node_name;
  std::string outcome;  // kLink* above
  std::string state;    // its state once the command is done (LinkInfo::state)

  template <class V> void fields(V& v) {
    v("link_name", link_name); v("adjacent_node_name", adjacent_node_name); v("outcome", outcome);
    v("state", state);
  }
};

struct LinkControlReply {
  std::vector<LinkOutcome> links;
  bool waited_out = false;  // a wait ended at its time with a link not active
  template <class V> void fields(V& v) { v("links", links); v("waited_out", waited_out); }
};

struct NamedLinkRequest {
  std::string link_name;
  template <class V> void fields(V& v) { v("link_name", link_name); }
};

struct SessionStopRequest {
  std::string session_id;  // 16 hex digits
  template <class V> void fields(V& v) { v("session_id", session_id); }
};

struct SessionStopReply {
  std::uint32_t sessions_ended = 0;
  template <class V> void fields(V& v) { v("sessions_ended", sessions_ended); }
};

struct CnosRequest {
  std::string lu_alias;
  std::string partner_lu_alias;
  std::string mode_name;  // empty: every mode
  std::uint32_t limit = 0;
  std::uint32_t wait_ms = 0;  // while a change is outstanding or the partner is not reached, try
                              // again until this has passed

  template <class V> void fields(V& v) {
    v("lu_alias", lu_alias); v("partner_lu_alias", partner_lu_alias); v("mode_name", mode_name);
    v("limit", limit); v("wait_ms", wait_ms);
  }
};

struct CnosReply {
  std::string fq_lu_name;
  std::string fq_partner_lu_name;
  std::string mode_name;  // empty: every mode
  std::uint32_t session_limit = 0;

  template <class V> void fields(V& v) {
    v("fq_lu_name", fq_lu_name); v("fq_partner_lu_name", fq_partner_lu_name);
    v("mode_name", mode_name); v("session_limit", session_limit);
  }
};

struct ServiceRequest {
  std::string name;
  bool now = false;  // stop: at once
  template <class V> void fields(V& v) { v("name", name); v("now", now); }
};

struct ServicesReply {
  std::vector<ServiceInfo> services;
  template <class V> void fields(V& v) { v("services", services); }
};

struct FaultsReply {
  std::vector<FaultInfo> faults;
  template <class V> void fields(V& v) { v("faults", faults); }
};

// --- DISPLAY, side information, message log, TP runs ----------------------------------------

struct DisplayRequest {
  std::vector<std::uint32_t> sections;  // none: 0, 1, 4, 5 and 8
  template <class V> void fields(V& v) { v("sections", sections); }
};

struct DisplaySection {
  std::uint32_t number = 0;
  std::vector<std::uint8_t> bytes;  // as the DISPLAY verb lays it out, offsets from its start
  template <class V> void fields(V& v) { v("number", number); v("bytes", bytes); }
};

struct DisplayReply {
  std::vector<DisplaySection> sections;
  template <class V> void fields(V& v) { v("sections", sections); }
};

struct SideInfo {
  std::string sym_dest_name;
  std::string fq_partner_lu_name;
  std::string mode_name;
  std::string tp_name;

  template <class V> void fields(V& v) {
    v("sym_dest_name", sym_dest_name); v("fq_partner_lu_name", fq_partner_lu_name);
    v("mode_name", mode_name); v("tp_name", tp_name);
  }
};

struct SideInfoReply {
  std::vector<SideInfo> entries;
  template <class V> void fields(V& v) { v("entries", entries); }
};

struct SideInfoDeleteRequest {
  std::string sym_dest_name;
  template <class V> void fields(V& v) { v("sym_dest_name", sym_dest_name); }
};

struct LogRequest {
  std::uint32_t count = 0;  // the newest so many entries; 0: all
  std::int64_t since = 0;   // only entries written at or after this time; 0: any
  bool follow = false;      // then stream each new entry as it is written, until the client goes

  template <class V> void fields(V& v) { v("count", count); v("since", since); v("follow", follow); }
};

struct LogEntryInfo {
  std::int64_t unix_time = 0;
  std::string origin;
  std::string message_file;
  std::uint32_t message_number = 0;
  std::uint32_t action = 0;
  std::vector<std::string> inserts;

  template <class V> void fields(V& v) {
    v("unix_time", unix_time); v("origin", origin); v("message_file", message_file);
    v("message_number", message_number); v("action", action); v("inserts", inserts);
  }
};

// A stream: the entries asked for in batches of at most kControlBatch, oldest first; with
// follow, then each new entry as it is written. A follower that reads too slowly loses entries
// rather than slow the node: `dropped` counts those lost just before this reply.
struct LogReply {
  std::uint64_t dropped = 0;
  std::vector<LogEntryInfo> entries;
  template <class V> void fields(V& v) { v("dropped", dropped); v("entries", entries); }
};

struct TpRunsRequest {
  std::string tp_name;
  template <class V> void fields(V& v) { v("tp_name", tp_name); }
};

struct TpRunInfo {
  std::int64_t started = 0;
  std::uint32_t pid = 0;
  std::string fq_partner_lu_name;
  std::uint64_t log_offset = 0;  // the log's size when the run started
  std::string end;               // "running", "exited" or "unknown"
  std::int32_t exit_code = 0;    // 0 unless it exited
  std::uint32_t log_file = 0;    // 0 the log itself, N its N-th rotated file

  template <class V> void fields(V& v) {
    v("started", started); v("pid", pid); v("fq_partner_lu_name", fq_partner_lu_name);
    v("log_offset", log_offset); v("end", end); v("exit_code", exit_code); v("log_file", log_file);
  }
};

struct TpRunsReply {
  std::string log_path;
  std::vector<TpRunInfo> runs;  // oldest first
  template <class V> void fields(V& v) { v("log_path", log_path); v("runs", runs); }
};

// --- the trace of programs' verbs and calls -------------------------------------------------

// Which programs to trace: those of a program name, or one process, or (both empty) all.
struct TraceRequest {
  std::string program;
  std::uint32_t pid = 0;
  template <class V> void fields(V& v) { v("program", program); v("pid", pid); }
};

// The most data bytes an event shows of what a verb or call carried.
inline constexpr std::size_t kTracePreviewBytes = 16;

// Data a verb or call carried: its length and its first bytes. A password is never shown: its
// preview is empty and masked set.
struct TraceData {
  std::uint32_t length = 0;
  std::vector<std::uint8_t> preview;  // at most kTracePreviewBytes
  bool masked = false;
  template <class V> void fields(V& v) {
    v("length", length); v("preview", preview); v("masked", masked);
  }
};

struct TraceParameter {
  std::string name;
  std::string value;
  template <class V> void fields(V& v) { v("name", name); v("value", value); }
};

// One verb or call the node performed for a program, once it is answered.
struct TraceEvent {
  std::int64_t unix_time_us = 0;  // when it reached the node, microseconds since the epoch
  std::uint32_t pid = 0;
  std::string program;
  std::string interface;  // "APPC" or "CPI-C"
  std::string call;       // the verb's or call's name: "SEND_DATA", "CMSEND"
  std::uint32_t conversation_id = 0;  // the node's conversation (as `conversations` shows it);
                                      // 0 when none is allocated yet
  std::string conversation;  // as the program names it: the CPI-C conversation_ID, or the APPC
                             // tp_id and conv_id, in hex; empty when none
  std::vector<TraceParameter> parameters;
  TraceData data_in;   // what the program gave
  TraceData data_out;  // what it was given back
  bool behind = false;  // a send written behind: the program was told it completed already
  std::int32_t return_code = 0;   // CPI-C
  std::uint32_t primary_rc = 0;   // APPC
  std::uint32_t secondary_rc = 0;
  std::string state_before;  // the conversation's state ("send", "receive", ...); empty: none
  std::string state_after;
  std::uint64_t duration_us = 0;  // from reaching the node to its answer

  template <class V> void fields(V& v) {
    v("unix_time_us", unix_time_us); v("pid", pid); v("program", program);
    v("interface", interface); v("call", call); v("conversation_id", conversation_id);
    v("conversation", conversation); v("parameters", parameters); v("data_in", data_in);
    v("data_out", data_out); v("behind", behind); v("return_code", return_code);
    v("primary_rc", primary_rc); v("secondary_rc", secondary_rc);
    v("state_before", state_before); v("state_after", state_after);
    v("duration_us", duration_us);
  }
};

// A stream: a first reply with no event once the trace is in place, then the events as they
// happen. A reader that reads too slowly loses events rather than slow the node: `dropped`
// counts those lost just before this reply.
struct TraceReply {
  std::uint64_t dropped = 0;
  std::vector<TraceEvent> events;
  template <class V> void fields(V& v) { v("dropped", dropped); v("events", events); }
};

// --- trace link ------------------------------------------------------------------------------

// A line trace of an hpr-ip link: start writing its datagrams to a pcap file (path absolute; one
// that exists is refused unless overwrite; max_bytes 0: the node's default limit), or stop it
// (path, when given, must be the trace's).
struct TraceLinkRequest {
  std::string link_name;
  std::string path;
  bool overwrite = false;
  std::uint64_t max_bytes = 0;
  bool stop = false;
  template <class V> void fields(V& v) {
    v("link_name", link_name); v("path", path); v("overwrite", overwrite);
    v("max_bytes", max_bytes); v("stop", stop);
  }
};

// The trace as it is after the command: writing (started, or still running when a stop finds
// it), or stopped at its size limit (full) or by a failed write (write_error) before the stop.
struct TraceLinkReply {
  std::string link_name;
  std::string path;
  bool writing = false;
  std::uint64_t datagrams = 0;
  std::uint64_t bytes = 0;
  std::uint64_t max_bytes = 0;
  bool full = false;
  std::string write_error;
  template <class V> void fields(V& v) {
    v("link_name", link_name); v("path", path); v("writing", writing); v("datagrams", datagrams);
    v("bytes", bytes); v("max_bytes", max_bytes); v("full", full); v("write_error", write_error);
  }
};

// --- the catalogue ---------------------------------------------------------------------------
//
// X(Name, handler, number, "name", Request, Reply): the enumerator kName, the node's handler
// function, the number of the command on the wire (it never changes meaning), how logs and
// errors name it, and its request and reply bodies.
#define TAVRIN_CONTROL_COMMANDS(X)                                                   \
  X(Status, status, 1, "status", Empty, StatusReply)                                          \
  X(Startup, startup, 2, "startup", Empty, StartupReply)                                      \
  X(Stop, stop, 3, "stop", Empty, Empty)                                                      \
  X(AmStart, am_start, 4, "am start", Empty, AttachManagerReply)                              \
  X(AmStop, am_stop, 5, "am stop", Empty, AttachManagerReply)                                 \
  X(LinkStart, link_start, 6, "link start", LinkStartRequest, LinkControlReply)               \
  X(LinkStop, link_stop, 7, "link stop", LinkStopRequest, LinkControlReply)                   \
  X(Links, links, 8, "links", Empty, LinksReply)                                              \
  X(X25Fail, x25_fail, 9, "x25 fail", NamedLinkRequest, Empty)                                \
  X(SessionStop, session_stop, 10, "session stop", SessionStopRequest, SessionStopReply)      \
  X(Cnos, cnos, 11, "cnos", CnosRequest, CnosReply)                                           \
  X(Modes, modes, 12, "modes", Empty, ModesReply)                                             \
  X(Tps, tps, 13, "tps", Empty, TpsReply)                                                     \
  X(Conversations, conversations, 14, "conversations", Empty, ConversationsReply)             \
  X(ServiceStart, service_start, 15, "service start", ServiceRequest, ServicesReply)          \
  X(ServiceStop, service_stop, 16, "service stop", ServiceRequest, ServicesReply)             \
  X(Inject, inject, 17, "inject", FaultInfo, FaultsReply)                                     \
  X(InjectClear, inject_clear, 18, "inject clear", Empty, FaultsReply)                        \
  X(Faults, faults, 19, "faults", Empty, FaultsReply)                                         \
  X(Display, display, 20, "display", DisplayRequest, DisplayReply)                            \
  X(SideInfoList, side_info_list, 21, "sideinfo", Empty, SideInfoReply)                       \
  X(SideInfoDefine, side_info_define, 22, "sideinfo define", SideInfo, Empty)                 \
  X(SideInfoDelete, side_info_delete, 23, "sideinfo delete", SideInfoDeleteRequest, Empty)    \
  X(Log, log, 24, "log", LogRequest, LogReply)                                                \
  X(TpRuns, tp_runs, 25, "tpruns", TpRunsRequest, TpRunsReply)                               \
  X(Trace, trace, 26, "trace", TraceRequest, TraceReply)                                      \
  X(TraceLink, trace_link, 27, "trace link", TraceLinkRequest, TraceLinkReply)

enum class ControlCommand : std::uint16_t {
#define TAVRIN_CONTROL_ENUM(Name, handler, number, text, Request, Reply) k##Name = number,
  TAVRIN_CONTROL_COMMANDS(TAVRIN_CONTROL_ENUM)
#undef TAVRIN_CONTROL_ENUM
};

// The request and reply types of each command, for code that is given the command as a type.
template <ControlCommand command> struct ControlTypes;
#define TAVRIN_CONTROL_TYPES(Name, handler, number, text, RequestType, ReplyType) \
  template <> struct ControlTypes<ControlCommand::k##Name> {             \
    using Request = RequestType;                                         \
    using Reply = ReplyType;                                             \
    static constexpr const char* kName = text;                           \
  };
TAVRIN_CONTROL_COMMANDS(TAVRIN_CONTROL_TYPES)
#undef TAVRIN_CONTROL_TYPES

// The command's name ("link start"), or empty for a number the catalogue does not have.
std::string_view control_command_name(std::uint16_t command);

}  // namespace tavrin::wire
