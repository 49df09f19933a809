// appc_script: a transaction program for tests that issues the APPC verbs its arguments name, in
// order, and prints one line per verb with what came back. Both ends of a test conversation can be
// this program: a requester started by a test, and a partner started by the attach manager with
// its script as the TP definition's arguments.
//
// Actions (one argument each; fields separated by ':'):
//   start[:LU]                       TP_STARTED (default LU when none)
//   alloc:PARTNER:TP[:basic|mapped[:none|confirm]]   ALLOCATE (PARTNER with a period: fq name)
//   ralloc:TP                        RECEIVE_ALLOCATE
//   send:TEXT[:TYPE]                 SEND_DATA of TEXT (basic: TEXT becomes one LL record);
//                                    TYPE 0-7 (default 1, flush)
//   sendn:BYTES[:TYPE]               SEND_DATA of BYTES bytes of a counting pattern
//   stream:TOTAL:RECORD              sends TOTAL bytes in records of RECORD bytes (send type 0)
//                                    and prints their SHA-256
//   recv[:MAX[:fill[:apart]]]        RECEIVE_AND_WAIT (fill 0 buffer, 1 record; default 1);
//                                    apart: a status is received on its own, not with data
//   drain[:MAX]                      receives until a status or an error; prints the byte count
//                                    and the SHA-256 of the bytes received
//   discard[:MAX]                    receives like drain, without the digest
//   echo                             answers every record with the same record and the
//                                    permission to send, until the partner deallocates
//   confirm | confirmed | flush | rts | senderror | ptr[:TYPE] | dealloc[:TYPE] | end
//   stopam[:KEY]                     STOP_AM
//   cnos:LU:PARTNER[:LIMIT[:KEY]]    CNOS on every mode (default limit 0)
//   deactsess:LU:PARTNER:MODE[:KEY]  DEACTIVATE_SESSION of every session of the three
//   deactlink:NAME[:soft|hard[:KEY]] DEACTIVATE_LOGICAL_LINK (default soft)
//                                    KEY travels as written, cut or blank-filled to 8; none:
//                                    8 zero bytes
//   sleep:MS | gate:PATH | exit:CODE the runner's (script_runner.h; exit issues no TP_ENDED)
// Output lines: "<verb> <primary> <secondary>" in hex, plus "wr=XXXX len=N data=TEXT" for
// receives. The process ends with 0 after the last action, 2 at a bad one.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/issue_verb.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/cnos.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/deactivate_logical_link.h"
#include "tavrin/blocks/deactivate_session.h"
#include "tavrin/blocks/stop_am.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"
#include "script_runner.h"
#include "zolvane/segments.h"

#include <openssl/evp.h>

namespace {

using namespace tavrin;
using test_tp::Fields;
using test_tp::ScriptAction;

std::uint8_t g_tp_id[8];
std::uint32_t g_conv_id = 0;
bool g_mapped = true;
std::uint8_t* g_buffer = nullptr;
zolvane::FarPtr g_buffer_ptr;
constexpr std::size_t kBufferSize = 65535;

void put_ebcdic(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = codepage::to_ebcdic(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
  }
}

struct Block {
  std::vector<std::uint8_t> bytes;
  explicit Block(std::uint16_t opcode, std::size_t size) : bytes(size, 0) {
    put_be16(bytes.data(), opcode);
    bytes[vcb::kOpext] = g_mapped ? vcb::kOpextMapped : vcb::kOpextBasic;
  }
  std::uint8_t* at(std::size_t offset) { return bytes.data() + offset; }
  void ids() {
    std::memcpy(at(10), g_tp_id, 8);
    put_host32(at(18), g_conv_id);
  }
  void pass() { common::call_entry(APPC, bytes.data(), bytes.size()); }
  void issue(const char* name) {
    pass();
    std::printf("%s %04X %08X", name, get_be16(at(vcb::kPrimaryRc)), get_be32(at(vcb::kSecondaryRc)));
  }
  std::uint16_t primary() { return get_be16(at(vcb::kPrimaryRc)); }
};

// SHA-256 of a byte stream, as hex.
class Digest {
 public:
  Digest() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(context_); }
  void add(const std::uint8_t* data, std::size_t length) { EVP_DigestUpdate(context_, data, length); }
  std::string hex() {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      text += pair;
    }
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

void fill_pattern(std::size_t count, std::size_t offset) {
  for (std::size_t i = 0; i < count; ++i) g_buffer[i] = static_cast<std::uint8_t>((offset + i) * 7 + 3);
}

bool send(std::size_t length, std::uint8_t type, const char* name, bool print = true) {
  Block b(op::kSendData, send_data::kSize);
  b.ids();
  put_host16(b.at(send_data::kDataLength), static_cast<std::uint16_t>(length));
  zolvane::put_far_ptr(b.at(send_data::kDataPointer), g_buffer_ptr);
  *b.at(send_data::kSendType) = type;
  if (print) {
    b.issue(name);
    std::printf(" rts=%d\n", *b.at(send_data::kRtsReceived));
  } else {
    b.pass();
    if (b.primary() != 0) {
      std::printf("%s %04X %08X\n", name, b.primary(), get_be32(b.at(vcb::kSecondaryRc)));
    }
  }
  return b.primary() == 0;
}

// One RECEIVE_AND_WAIT; returns what_received, fills length.
std::uint16_t receive(std::size_t max, std::uint8_t fill, std::uint16_t& length, std::uint16_t& primary,
                      bool print, bool status_with_data = true) {
  Block b(op::kReceiveAndWait, 42);
  b.ids();
  *b.at(receive_and_wait::kStatusWithData) = status_with_data ? 1 : 0;
  *b.at(receive_and_wait::kFill) = fill;
  put_host16(b.at(receive_and_wait::kMaxLength), static_cast<std::uint16_t>(max));
  zolvane::put_far_ptr(b.at(receive_and_wait::kDataPointer), g_buffer_ptr);
  b.pass();
  primary = b.primary();
  length = get_host16(b.at(receive_and_wait::kDataLength));
  const std::uint16_t what = get_be16(b.at(receive_and_wait::kWhatReceived));
  if (print) {
    std::printf("recv %04X %08X wr=%04X len=%u data=", primary, get_be32(b.at(vcb::kSecondaryRc)),
                what, length);
    for (std::uint16_t i = 0; i < length && i < 64; ++i) {
      const char c = static_cast<char>(g_buffer[i]);
      std::putchar(c >= 32 && c < 127 ? c : '.');
    }
    std::printf(" rts=%d\n", *b.at(receive_and_wait::kRtsReceived));
  }
  return what;
}

void start(const Fields& f) {
  Block b(op::kTpStarted, tp_started::kSize);
  if (f.size() > 1) test_tp::put_blank_padded(b.at(tp_started::kLuAlias), 8, f[1]);
  put_ebcdic(b.at(tp_started::kTpName), 64, "SCRIPT");
  b.issue("start");
  std::printf("\n");
  std::memcpy(g_tp_id, b.at(tp_started::kTpId), 8);
}

void alloc(const Fields& f) {
  g_mapped = f.size() < 4 || f[3] != "basic";
  Block b(op::kAllocate, allocate::kSize);
  std::memcpy(b.at(allocate::kTpId), g_tp_id, 8);
  *b.at(allocate::kConversationType) = g_mapped ? 1 : 0;
  *b.at(allocate::kSyncLevel) = (f.size() >= 5 && f[4] == "none") ? 0 : 1;
  if (f[1].find('.') != std::string::npos) {
    put_ebcdic(b.at(allocate::kFqPartnerLuName), 17, f[1]);
  } else {
    test_tp::put_blank_padded(b.at(allocate::kPartnerLuAlias), 8, f[1]);
  }
  put_ebcdic(b.at(allocate::kModeName), 8, "#INTER");
  put_ebcdic(b.at(allocate::kTpName), 64, f[2]);
  b.issue("alloc");
  std::printf(" sense=%08X\n", get_be32(b.at(allocate::kSenseData)));
  g_conv_id = get_host32(b.at(allocate::kConvId));
}

void ralloc(const Fields& f) {
  Block b(op::kReceiveAllocate, receive_allocate::kSize);
  put_ebcdic(b.at(receive_allocate::kTpName), 64, f[1]);
  b.issue("ralloc");
  std::memcpy(g_tp_id, b.at(receive_allocate::kTpId), 8);
  g_conv_id = get_host32(b.at(receive_allocate::kConvId));
  g_mapped = *b.at(receive_allocate::kConversationType) == 1;
  char alias[9] = {};
  std::memcpy(alias, b.at(receive_allocate::kPartnerLuAlias), 8);
  char fq[18] = {};
  for (int i = 0; i < 17; ++i) fq[i] = static_cast<char>(codepage::to_host(*b.at(receive_allocate::kFqPartnerLuName + i)));
  std::printf(" partner=%s fq=%s mapped=%d sync=%d\n", alias[0] == 0x40 ? "-" : alias, fq,
              g_mapped ? 1 : 0, *b.at(receive_allocate::kSyncLevel));
}

std::uint8_t send_type(const Fields& f) {
  return f.size() > 2 ? static_cast<std::uint8_t>(std::atoi(f[2].c_str())) : 1;
}

void send_text(const Fields& f) {
  const std::string& text = f[1];
  std::size_t length = text.size();
  if (g_mapped) {
    std::memcpy(g_buffer, text.data(), length);
  } else {
    put_be16(g_buffer, static_cast<std::uint16_t>(length + 2));
    std::memcpy(g_buffer + 2, text.data(), length);
    length += 2;
  }
  send(length, send_type(f), "send");
}

void send_pattern(const Fields& f) {
  const std::size_t length = std::strtoul(f[1].c_str(), nullptr, 10);
  fill_pattern(length, 0);
  if (!g_mapped && length >= 2) put_be16(g_buffer, static_cast<std::uint16_t>(length));
  send(length, send_type(f), "sendn");
}

void stream(const Fields& f) {
  const std::uint64_t total = std::strtoull(f[1].c_str(), nullptr, 10);
  const std::size_t record = std::strtoul(f[2].c_str(), nullptr, 10);
  std::uint64_t sent = 0;
  Digest digest;
  while (sent < total) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(record, total - sent));
    fill_pattern(n, static_cast<std::size_t>(sent));
    digest.add(g_buffer, n);
    if (!send(n, 0, "stream", false)) return;
    sent += n;
  }
  std::printf("stream sent=%llu sha256=%s\n", static_cast<unsigned long long>(sent),
              digest.hex().c_str());
}

std::size_t max_length(const Fields& f) {
  return f.size() > 1 ? std::strtoul(f[1].c_str(), nullptr, 10) : kBufferSize;
}

void recv(const Fields& f) {
  const std::uint8_t fill = f.size() > 2 ? static_cast<std::uint8_t>(std::atoi(f[2].c_str())) : 1;
  std::uint16_t length;
  std::uint16_t primary;
  receive(max_length(f), fill, length, primary, true, !(f.size() > 3 && f[3] == "apart"));
}

// drain and discard: receives until a status or an error.
void receive_all(const Fields& f, bool digesting) {
  const std::size_t max = max_length(f);
  std::uint64_t total = 0;
  Digest digest;
  std::uint16_t what = 0;
  std::uint16_t primary = 0;
  for (;;) {
    std::uint16_t length;
    what = receive(max, 0, length, primary, false);
    if (primary != 0) break;
    total += length;
    if (digesting) digest.add(g_buffer, length);
    if ((what & 0xFF00) != 0) break;
  }
  std::printf("drain %04X bytes=%llu sha256=%s wr=%04X\n", primary,
              static_cast<unsigned long long>(total), digest.hex().c_str(), what);
}

void drain(const Fields& f) { receive_all(f, true); }
void discard(const Fields& f) { receive_all(f, false); }

void echo(const Fields&) {
  for (;;) {
    std::uint16_t length;
    std::uint16_t primary;
    const std::uint16_t what = receive(kBufferSize, 1, length, primary, false);
    if (primary != 0) break;
    if ((what & 0x00FF) != 0 && !send(length, 4, "echo", false)) break;
    if ((what & 0xFF00) == 0x0400) break;
  }
}

// A verb on the conversation whose block carries nothing but the ids, and at most one type byte
// set from the action's second field.
template <std::uint16_t kOpcode, std::size_t kSize, std::size_t kTypeOffset = 0>
void conversation_verb(const Fields& f) {
  Block b(kOpcode, kSize);
  b.ids();
  if constexpr (kTypeOffset != 0) {
    if (f.size() > 1) *b.at(kTypeOffset) = static_cast<std::uint8_t>(std::atoi(f[1].c_str()));
  }
  b.issue(f[0].c_str());
  std::printf("\n");
}

void end(const Fields&) {
  Block b(op::kTpEnded, tp_ended::kSize);
  std::memcpy(b.at(tp_ended::kTpId), g_tp_id, 8);
  b.issue("end");
  std::printf("\n");
}

// The management key field of a node-operator verb: the key as written, or zero when none.
void put_key(Block& b, const Fields& f, std::size_t index) {
  if (f.size() <= index) return;
  for (std::size_t i = 0; i < stop_am::kKeyWidth; ++i) {
    *b.at(stop_am::kKey + i) = i < f[index].size() ? static_cast<std::uint8_t>(f[index][i]) : ' ';
  }
}

void put_ascii(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

void stopam(const Fields& f) {
  Block b(op::kStopAm, stop_am::kSize);
  put_key(b, f, 1);
  b.issue("stopam");
  std::printf("\n");
}

void cnos_verb(const Fields& f) {
  Block b(op::kCnos, cnos::kSize);
  put_key(b, f, 4);
  put_ascii(b.at(cnos::kLuAlias), cnos::kLuAliasWidth, f[1]);
  put_ascii(b.at(cnos::kPartnerLuAlias), cnos::kPartnerLuAliasWidth, f[2]);
  *b.at(cnos::kModeFlags) = cnos::kAllModes | cnos::kSetNegotiable;
  put_host16(b.at(cnos::kSessionLimit),
             f.size() > 3 ? static_cast<std::uint16_t>(std::strtoul(f[3].c_str(), nullptr, 10)) : 0);
  *b.at(cnos::kDrainFlags) = cnos::kDrainSource | cnos::kDrainTarget;
  b.issue("cnos");
  std::printf("\n");
}

void deactsess(const Fields& f) {
  Block b(op::kDeactivateSession, deactivate_session::kSize);
  put_key(b, f, 4);
  put_ascii(b.at(deactivate_session::kLuAlias), deactivate_session::kLuAliasWidth, f[1]);
  put_ascii(b.at(deactivate_session::kPartnerLuAlias), deactivate_session::kPartnerLuAliasWidth,
            f[2]);
  put_ebcdic(b.at(deactivate_session::kModeName), deactivate_session::kModeNameWidth, f[3]);
  b.issue("deactsess");
  std::printf("\n");
}

void deactlink(const Fields& f) {
  Block b(op::kDeactivateLogicalLink, deactivate_logical_link::kSize);
  put_key(b, f, 3);
  put_ebcdic(b.at(deactivate_logical_link::kLinkName), deactivate_logical_link::kLinkNameWidth,
             f[1]);
  *b.at(deactivate_logical_link::kType) = f.size() > 2 && f[2] == "hard"
                                              ? deactivate_logical_link::kHard
                                              : deactivate_logical_link::kSoft;
  b.issue("deactlink");
  std::printf("\n");
}

constexpr ScriptAction kActions[] = {
    {"start", 1, start},
    {"alloc", 3, alloc},
    {"ralloc", 2, ralloc},
    {"send", 2, send_text},
    {"sendn", 2, send_pattern},
    {"stream", 3, stream},
    {"recv", 1, recv},
    {"drain", 1, drain},
    {"discard", 1, discard},
    {"echo", 1, echo},
    {"confirm", 1, conversation_verb<op::kConfirm, confirm::kSize>},
    {"confirmed", 1, conversation_verb<op::kConfirmed, confirmed::kSize>},
    {"flush", 1, conversation_verb<op::kFlush, flush::kSize>},
    {"rts", 1, conversation_verb<op::kRequestToSend, request_to_send::kSize>},
    {"senderror", 1, conversation_verb<op::kSendError, send_error::kSize>},
    {"ptr", 1,
     conversation_verb<op::kPrepareToReceive, prepare_to_receive::kSize, prepare_to_receive::kPtrType>},
    {"dealloc", 1, conversation_verb<op::kDeallocate, deallocate::kSize, deallocate::kDeallocType>},
    {"end", 1, end},
    {"stopam", 1, stopam},
    {"cnos", 3, cnos_verb},
    {"deactsess", 4, deactsess},
    {"deactlink", 2, deactlink},
};

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t selector;
  if (DosAllocSeg(kBufferSize, &selector, 1) != 0) return 8;
  g_buffer_ptr = zolvane::make_far_ptr(selector, 0);
  g_buffer = zolvane::resolve_far_ptr(g_buffer_ptr, kBufferSize);
  return tavrin::test_tp::run_script("appc_script", kActions, argc, argv);
}
