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
//   recv[:MAX[:fill]]                RECEIVE_AND_WAIT (fill 0 buffer, 1 record; default 1)
//   drain[:MAX]                      receives until a status or an error; prints the byte count
//                                    and the SHA-256 of the bytes received
//   discard[:MAX]                    receives like drain, without the digest
//   echo                             answers every record with the same record and the
//                                    permission to send, until the partner deallocates
//   confirm | confirmed | flush | rts | senderror | ptr[:TYPE] | dealloc[:TYPE] | end
//   sleep:MS                         pauses
//   exit:CODE                        ends the process at once (no TP_ENDED)
// Output lines: "<verb> <primary> <secondary>" in hex, plus "wr=XXXX len=N data=TEXT" for
// receives. The process ends with 0 after the last action.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/issue_verb.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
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
#include "zolvane/segments.h"

#include <openssl/evp.h>

namespace {

using namespace tavrin;

std::uint8_t g_tp_id[8];
std::uint32_t g_conv_id = 0;
bool g_mapped = true;
std::uint8_t* g_buffer = nullptr;
zolvane::FarPtr g_buffer_ptr;
constexpr std::size_t kBufferSize = 65535;

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

void put_ebcdic(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = codepage::to_ebcdic(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
  }
}

void put_ascii(std::uint8_t* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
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
                      bool print) {
  Block b(op::kReceiveAndWait, 42);
  b.ids();
  *b.at(receive_and_wait::kStatusWithData) = 1;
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

int run_action(const std::string& action) {
  const auto f = split(action);
  const std::string& verb = f[0];
  if (verb == "start") {
    Block b(op::kTpStarted, tp_started::kSize);
    if (f.size() > 1) put_ascii(b.at(tp_started::kLuAlias), 8, f[1]);
    put_ebcdic(b.at(tp_started::kTpName), 64, "SCRIPT");
    b.issue("start");
    std::printf("\n");
    std::memcpy(g_tp_id, b.at(tp_started::kTpId), 8);
  } else if (verb == "alloc" && f.size() >= 3) {
    g_mapped = f.size() < 4 || f[3] != "basic";
    Block b(op::kAllocate, allocate::kSize);
    std::memcpy(b.at(allocate::kTpId), g_tp_id, 8);
    *b.at(allocate::kConversationType) = g_mapped ? 1 : 0;
    *b.at(allocate::kSyncLevel) = (f.size() >= 5 && f[4] == "none") ? 0 : 1;
    if (f[1].find('.') != std::string::npos) {
      put_ebcdic(b.at(allocate::kFqPartnerLuName), 17, f[1]);
    } else {
      put_ascii(b.at(allocate::kPartnerLuAlias), 8, f[1]);
    }
    put_ebcdic(b.at(allocate::kModeName), 8, "#INTER");
    put_ebcdic(b.at(allocate::kTpName), 64, f[2]);
    b.issue("alloc");
    std::printf(" sense=%08X\n", get_be32(b.at(allocate::kSenseData)));
    g_conv_id = get_host32(b.at(allocate::kConvId));
  } else if (verb == "ralloc" && f.size() >= 2) {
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
  } else if (verb == "send" && f.size() >= 2) {
    const std::string& text = f[1];
    std::size_t length = text.size();
    if (g_mapped) {
      std::memcpy(g_buffer, text.data(), length);
    } else {
      put_be16(g_buffer, static_cast<std::uint16_t>(length + 2));
      std::memcpy(g_buffer + 2, text.data(), length);
      length += 2;
    }
    send(length, f.size() > 2 ? static_cast<std::uint8_t>(std::atoi(f[2].c_str())) : 1, "send");
  } else if (verb == "sendn" && f.size() >= 2) {
    const std::size_t length = std::strtoul(f[1].c_str(), nullptr, 10);
    fill_pattern(length, 0);
    if (!g_mapped && length >= 2) put_be16(g_buffer, static_cast<std::uint16_t>(length));
    send(length, f.size() > 2 ? static_cast<std::uint8_t>(std::atoi(f[2].c_str())) : 1, "sendn");
  } else if (verb == "stream" && f.size() >= 3) {
    const std::uint64_t total = std::strtoull(f[1].c_str(), nullptr, 10);
    const std::size_t record = std::strtoul(f[2].c_str(), nullptr, 10);
    std::uint64_t sent = 0;
    Digest digest;
    while (sent < total) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(record, total - sent));
      fill_pattern(n, static_cast<std::size_t>(sent));
      digest.add(g_buffer, n);
      if (!send(n, 0, "stream", false)) return 0;
      sent += n;
    }
    std::printf("stream sent=%llu sha256=%s\n", static_cast<unsigned long long>(sent),
                digest.hex().c_str());
  } else if (verb == "recv") {
    const std::size_t max = f.size() > 1 ? std::strtoul(f[1].c_str(), nullptr, 10) : kBufferSize;
    const std::uint8_t fill = f.size() > 2 ? static_cast<std::uint8_t>(std::atoi(f[2].c_str())) : 1;
    std::uint16_t length;
    std::uint16_t primary;
    receive(max, fill, length, primary, true);
  } else if (verb == "drain" || verb == "discard") {
    const bool digesting = verb == "drain";
    const std::size_t max = f.size() > 1 ? std::strtoul(f[1].c_str(), nullptr, 10) : kBufferSize;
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
  } else if (verb == "echo") {
    for (;;) {
      std::uint16_t length;
      std::uint16_t primary;
      const std::uint16_t what = receive(kBufferSize, 1, length, primary, false);
      if (primary != 0) break;
      if ((what & 0x00FF) != 0 && !send(length, 4, "echo", false)) break;
      if ((what & 0xFF00) == 0x0400) break;
    }
  } else if (verb == "confirm" || verb == "confirmed" || verb == "flush" || verb == "rts" ||
             verb == "senderror" || verb == "ptr" || verb == "dealloc") {
    std::uint16_t opcode = op::kConfirm;
    std::size_t size = confirm::kSize;
    if (verb == "confirmed") { opcode = op::kConfirmed; size = confirmed::kSize; }
    if (verb == "flush") { opcode = op::kFlush; size = flush::kSize; }
    if (verb == "rts") { opcode = op::kRequestToSend; size = request_to_send::kSize; }
    if (verb == "senderror") { opcode = op::kSendError; size = send_error::kSize; }
    if (verb == "ptr") { opcode = op::kPrepareToReceive; size = prepare_to_receive::kSize; }
    if (verb == "dealloc") { opcode = op::kDeallocate; size = deallocate::kSize; }
    Block b(opcode, size);
    b.ids();
    if (verb == "ptr" && f.size() > 1) *b.at(prepare_to_receive::kPtrType) = static_cast<std::uint8_t>(std::atoi(f[1].c_str()));
    if (verb == "dealloc" && f.size() > 1) *b.at(deallocate::kDeallocType) = static_cast<std::uint8_t>(std::atoi(f[1].c_str()));
    b.issue(verb.c_str());
    std::printf("\n");
  } else if (verb == "end") {
    Block b(op::kTpEnded, tp_ended::kSize);
    std::memcpy(b.at(tp_ended::kTpId), g_tp_id, 8);
    b.issue("end");
    std::printf("\n");
  } else if (verb == "sleep" && f.size() >= 2) {
    ::usleep(static_cast<useconds_t>(std::atoi(f[1].c_str())) * 1000);
  } else if (verb == "exit" && f.size() >= 2) {
    std::fflush(stdout);
    _exit(std::atoi(f[1].c_str()));
  } else {
    std::fprintf(stderr, "appc_script: bad action %s\n", action.c_str());
    return 2;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t selector;
  if (DosAllocSeg(kBufferSize, &selector, 1) != 0) return 8;
  g_buffer_ptr = zolvane::make_far_ptr(selector, 0);
  g_buffer = zolvane::resolve_far_ptr(g_buffer_ptr, kBufferSize);
  for (int i = 1; i < argc; ++i) {
    if (const int rc = run_action(argv[i]); rc != 0) return rc;
  }
  return 0;
}
