// tavrinctl ping: a connectivity test through the node's own conversation service. It is a CPI-C
// program on the chosen node: it allocates a mapped conversation (sync level none) to the echo TP
// every node serves (tavrin/echo_tp.h) at the partner LU, sends a record, gives the echo the turn
// and waits for the record to come back, N times, timing each round trip; then it deallocates.
// A partner on the same node is reached the same way as one across a link.
//
// Output: a line naming partner, mode and sizes, one line per record with its round trip, then
// the number echoed and min/avg/max. A call that fails ends the test with a line that explains
// its return code (exit 1); a record that comes back changed counts as not echoed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "control_client.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/echo_tp.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

namespace cm = cpic::direct;
using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultMode = "#INTER";
constexpr long kDefaultCount = 4;
constexpr long kDefaultSize = 100;
constexpr long kMaxCount = 1000000;
// Eight characters of network ID, the dot and eight of LU name make 17.
constexpr std::size_t kMaxPartnerName = 17;  // NETID.LUNAME
constexpr std::size_t kMaxModeName = 8;

// One ping as asked for. An empty partner after parsing means none was named, and an empty node
// means no --node was given, which is what choose_node then gets to work with.
struct PingOptions {
  std::string partner;
  std::string node;
  std::string mode = kDefaultMode;
  long count = kDefaultCount;
  long size = kDefaultSize;
};

// Returns 2, so a caller can tell a mistyped command from a test that ran and failed, which ends
// with 1.
int usage() {
  std::fputs(
      "usage: tavrinctl ping PARTNER [--node NODE] [--count N] [--size B] [--mode MODE]\n", stderr);
  return 2;
}

// Reads a whole decimal number into value and checks it against low and high, both included. The
// value is stored even when it is refused, so a caller must give up on false.
bool number_option(const std::string& name, const std::string& text, long low, long high,
                   long& value) {
  char* end = nullptr;
  // The end pointer shows whether the text was used up: "12x" stops at the x and is refused. For
  // --count, a number too large for a long comes back as the largest long, which the range test
  // then refuses.
  value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "tavrinctl: ping: %s takes a number from %ld to %ld, not %s\n",
                 name.c_str(), low, high, text.c_str());
    return false;
  }
  return true;
}

// Fills options from words and options in whatever order they come; a repeated option overwrites
// the earlier one. It returns false when the usage line should follow, in most cases after a
// message of its own.
bool parse(const std::vector<std::string>& args, PingOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option that stands last has no value, so it falls through to the branch for unknown
    // options, whose message covers both cases.
    const bool has_value = i + 1 < args.size();
    if (arg == "--node" && has_value) {
      // The increment steps over the value, so the loop does not take it for a partner name.
      options.node = args[++i];
    } else if (arg == "--mode" && has_value) {
      options.mode = args[++i];
      if (options.mode.empty() || options.mode.size() > kMaxModeName) {
        std::fprintf(stderr, "tavrinctl: ping: a mode name has 1 to %zu characters\n", kMaxModeName);
        return false;
      }
    } else if (arg == "--count" && has_value) {
      if (!number_option(arg, args[++i], 1, kMaxCount, options.count)) return false;
    } else if (arg == "--size" && has_value) {
      if (!number_option(arg, args[++i], 1, kEchoMaxRecord, options.size)) return false;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tavrinctl: ping: unknown option %s, or it lacks its value\n", arg.c_str());
      return false;
    } else if (options.partner.empty()) {
      options.partner = arg;
    } else {
      std::fprintf(stderr, "tavrinctl: ping: one partner only, not also %s\n", arg.c_str());
      return false;
    }
  }
  if (options.partner.size() > kMaxPartnerName) {
    std::fprintf(stderr, "tavrinctl: ping: %s is longer than a partner LU name (%zu characters)\n",
                 options.partner.c_str(), kMaxPartnerName);
    return false;
  }
  // A missing partner gets no message here, since the usage line the caller prints already shows
  // it is required.
  return !options.partner.empty();
}

// What a return code means for a ping, in the operator's terms.
std::string explain(CM_INT32 rc, const PingOptions& options) {
  // The RETRY and NO_RETRY forms of a code share one text, because the operator has the same
  // things to look at in both cases.
  switch (rc) {
    case CM_PARAMETER_ERROR:
      return "node " + options.node + " knows no partner LU " + options.partner + " or no mode " +
             options.mode + " (see its network file)";
    case CM_ALLOCATE_FAILURE_RETRY:
    case CM_ALLOCATE_FAILURE_NO_RETRY:
      return "no session to " + options.partner + " on mode " + options.mode +
             " could be had: its node is not reached (not running, or the link to it is down or "
             "stopped; tavrinctl status shows the links) or the session limit is 0";
    case CM_TPN_NOT_RECOGNIZED:
      return "the partner's node does not serve the echo TP " + std::string(kEchoTpName);
    case CM_TP_NOT_AVAILABLE_RETRY:
    case CM_TP_NOT_AVAILABLE_NO_RETRY:
      return "the partner's node could not start the echo TP " + std::string(kEchoTpName) +
             " (its attach manager is stopped, or " + kEchoProgram +
             " is missing beside its tavrind; its node log says which)";
    case CM_RESOURCE_FAILURE_RETRY:
    case CM_RESOURCE_FAILURE_NO_RETRY:
      return "the conversation was lost: the link or the partner's node went down";
    case CM_DEALLOCATED_ABEND:
    case CM_DEALLOCATED_ABEND_SVC:
    case CM_DEALLOCATED_ABEND_TIMER:
      return "the echo TP ended the conversation abnormally (see its tp-" +
             std::string(kEchoTpName) + ".log on the partner's node)";
    case CM_PRODUCT_SPECIFIC_ERROR:
      return "node " + options.node + " refused the call (is its CPIC service stopped?)";
    // fail prints the number beside this text, so a code not listed here can still be identified.
    default: return "an unexpected answer";
  }
}

// Returns the exit status, so a failed call can be reported and the command ended in one
// statement.
int fail(const char* call, CM_INT32 rc, const PingOptions& options) {
  std::fprintf(stderr, "tavrinctl: ping %s: %s answered %d: %s\n", options.partner.c_str(), call,
               static_cast<int>(rc), explain(rc, options).c_str());
  return 1;
}

// Converting to a double keeps the fraction of a millisecond, so 1500 microseconds gives 1.5 and
// not 1.
double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The conversation's ID, filled in by CMINIT and handed to each later call. It must stay unchanged
// until CMDEAL.
struct Conversation {
  unsigned char id[kConversationIdWidth] = {};
};

// CMINIT with no side information, then partner, mode and TP name set by call.
CM_INT32 initialize(Conversation& c, const PingOptions& options, const char*& call) {
  // A name of eight spaces asks for no side information entry, so partner, mode and TP name have
  // no source but the calls below.
  const unsigned char blank[kSymDestNameWidth] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  CM_INT32 rc = CM_OK;
  // call is set before each step, so when a code other than CM_OK is returned it names the step
  // that gave it.
  call = "CMINIT";
  cm::CMINIT(c.id, blank, &rc);
  if (rc != CM_OK) return rc;
  // The three name setters share one parameter list, so one lambda serves them. CPI-C takes the
  // length by address and apart from the text, so no terminating zero is needed.
  const auto set_name = [&](auto set, const std::string& text) {
    const CM_INT32 length = static_cast<CM_INT32>(text.size());
    set(c.id, reinterpret_cast<const unsigned char*>(text.data()), &length, &rc);
    return rc;
  };
  call = "CMSPLN";
  if (set_name(cm::CMSPLN, options.partner) != CM_OK) return rc;
  call = "CMSMN";
  if (set_name(cm::CMSMN, options.mode) != CM_OK) return rc;
  call = "CMSTPN";
  // The temporary string lives until the whole condition is evaluated, so its bytes are still
  // there while CMSTPN reads them.
  if (set_name(cm::CMSTPN, std::string(kEchoTpName)) != CM_OK) return rc;
  call = "CMSST";
  // With this send type each CMSEND also passes the turn to the echo, which is why the record loop
  // can go straight from sending to receiving.
  const CM_INT32 send_type = CM_SEND_AND_PREP_TO_RECEIVE;
  cm::CMSST(c.id, &send_type, &rc);
  if (rc != CM_OK) return rc;
  call = "CMSPTR";
  // Flush passes the turn without asking for a confirmation, which fits a conversation of sync
  // level none.
  const CM_INT32 prepare = CM_PREP_TO_RECEIVE_FLUSH;
  cm::CMSPTR(c.id, &prepare, &rc);
  return rc;
}

// Receives until the echo gives the turn back; reply gets the data that came.
CM_INT32 receive_echo(Conversation& c, std::vector<unsigned char>& buffer,
                      std::vector<unsigned char>& reply) {
  // The same vector serves every record, so what the last one left must go first.
  reply.clear();
  // A record may come in pieces, and the turn may come with the last piece or in a later call. A
  // reply of 100 bytes that arrives as 60 and 40 is joined here before it is compared.
  for (;;) {
    const CM_INT32 requested = static_cast<CM_INT32>(buffer.size());
    CM_INT32 data_received = CM_NO_DATA_RECEIVED;
    CM_INT32 length = 0;
    CM_INT32 status = CM_NO_STATUS_RECEIVED;
    CM_INT32 rts = CM_REQ_TO_SEND_NOT_RECEIVED;
    CM_INT32 rc = CM_OK;
    cm::CMRCV(c.id, buffer.data(), &requested, &data_received, &length, &status, &rts, &rc);
    if (rc != CM_OK) return rc;
    // The length is checked against the buffer before it is used as an offset into it. Calls that
    // bring a status and no data add nothing.
    if (data_received != CM_NO_DATA_RECEIVED && length > 0 && length <= requested) {
      reply.insert(reply.end(), buffer.begin(), buffer.begin() + length);
    }
    // Having the turn back is what allows the next CMSEND or the deallocation. It also counts as
    // success when no data came; the empty reply then differs from the record, which has at least
    // one byte.
    if (status == CM_SEND_RECEIVED) return CM_OK;
  }
}

}  // namespace

int command_ping(const Options& given) {
  // The words main read, as this command's own parser takes them.
  std::vector<std::string> args = given.words;
  // Options that main has already taken out of the words are put back as text, so that parse
  // applies its limits to them too. Of several nodes the first is used.
  if (!given.nodes.empty()) args.insert(args.end(), {"--node", given.nodes.front()});
  if (!given.ping_count.empty()) args.insert(args.end(), {"--count", given.ping_count});
  if (!given.size.empty()) args.insert(args.end(), {"--size", given.size});
  if (!given.mode.empty()) args.insert(args.end(), {"--mode", given.mode});
  PingOptions options;
  if (!parse(args, options)) return usage();
  // The same string is both the node asked for and the node chosen, so from here on options.node
  // is the name to use in messages.
  if (!choose_node(options.node, options.node)) return 1;
  // Asking for status first lets a node that does not answer be reported as such, before a CPI-C
  // call fails with a less telling code. The reply's content is not used.
  wire::StatusReply status;
  if (const ControlResult asked =
          ask<wire::ControlCommand::kStatus>(options.node, {}, status).result;
      asked != ControlResult::kOk) {
    std::fprintf(stderr, "tavrinctl: %s\n", control_failure(options.node, asked).c_str());
    return 1;
  }
  // The CPI-C entries talk to the node TAVRIN_NODE names.
  ::setenv("TAVRIN_NODE", options.node.c_str(), 1);

  std::printf("ping %s from node %s, mode %s: %ld record%s of %ld bytes to %s\n",
              options.partner.c_str(), options.node.c_str(), options.mode.c_str(), options.count,
              options.count == 1 ? "" : "s", options.size, kEchoTpName);
  // Allocation can take a while, and without the flush this line would sit in the buffer when the
  // output goes to a pipe.
  std::fflush(stdout);
  Conversation c;
  const char* call = "";
  CM_INT32 rc = initialize(c, options, call);
  if (rc != CM_OK) return fail(call, rc, options);
  // Allocation is timed apart from the records, so the cost of getting a session does not distort
  // the first round trip.
  const auto allocating = Clock::now();
  cm::CMALLC(c.id, &rc);
  // A good code here means a session was had. An echo TP that is unknown or cannot be started
  // shows up in a later CMSEND or CMRCV.
  if (rc != CM_OK) return fail("CMALLC", rc, options);
  std::printf("allocated in %.3f ms\n", milliseconds(Clock::now() - allocating));

  std::vector<unsigned char> record(static_cast<std::size_t>(options.size));
  std::vector<unsigned char> buffer(record.size());
  std::vector<unsigned char> reply;
  double least = 0, most = 0, total = 0;
  long echoed = 0;
  for (long n = 1; n <= options.count; ++n) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      // Byte i of record n is n + i, cut to eight bits: record 1 starts 1, 2, 3 and record 2
      // starts 2, 3, 4. Neighbouring records therefore differ, and a late copy of the previous one
      // is noticed.
      record[i] = static_cast<unsigned char>((static_cast<std::size_t>(n) + i) & 0xFF);
    }
    // The clock starts after the record is filled, so the time covers the send, the echo and the
    // receive.
    const auto sent = Clock::now();
    const CM_INT32 length = static_cast<CM_INT32>(record.size());
    CM_INT32 rts = CM_REQ_TO_SEND_NOT_RECEIVED;
    cm::CMSEND(c.id, record.data(), &length, &rts, &rc);
    if (rc != CM_OK) return fail("CMSEND", rc, options);
    rc = receive_echo(c, buffer, reply);
    if (rc != CM_OK) return fail("CMRCV", rc, options);
    const double ms = milliseconds(Clock::now() - sent);
    // Comparing the vectors checks length and content together.
    if (reply != record) {
      std::printf("record %ld came back changed (%zu bytes)\n", n, reply.size());
      // The turn is back even though the data is wrong, so the test goes on. The record stays out
      // of the count and the times.
      continue;
    }
    std::printf("%ld bytes from %s: record %ld time %.3f ms\n", options.size,
                options.partner.c_str(), n, ms);
    std::fflush(stdout);
    // The first good record sets the minimum, since the starting 0 would otherwise win each
    // comparison.
    least = echoed == 0 ? ms : std::min(least, ms);
    most = std::max(most, ms);
    total += ms;
    ++echoed;
  }
  // The deallocate type must be set before CMDEAL, which acts on it; flush ends the conversation
  // without a confirmation.
  const CM_INT32 flush = CM_DEALLOCATE_FLUSH;
  cm::CMSDT(c.id, &flush, &rc);
  if (rc == CM_OK) cm::CMDEAL(c.id, &rc);
  if (rc != CM_OK) return fail("CMDEAL", rc, options);

  std::printf("--- %s: %ld sent, %ld echoed", options.partner.c_str(), options.count, echoed);
  if (echoed > 0) {
    // The average is over echoed records, not sent ones: with 4 sent and 3 echoed in 1, 2 and 3 ms
    // it is 2 ms. The test above keeps the divisor from being 0.
    std::printf(", round trip min/avg/max = %.3f/%.3f/%.3f ms", least, total / echoed, most);
  }
  std::printf("\n");
  // One changed record is enough to make the exit status 1, so a script need not read the output.
  return echoed == options.count ? 0 : 1;
}

}  // namespace tavrin::ctl
