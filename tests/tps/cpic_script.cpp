// cpic_script: a CPI-C program for tests (direct call form) that makes the calls its arguments
// name, in order, and prints one line per call with its return code and results.
//
// Actions (fields separated by ':'):
//   init:SYMDEST        CMINIT (init: with nothing after it: a blank name)
//   accept              CMACCP          alloc           CMALLC
//   set:CALL:VALUE      CMSCT/CMSSL/CMSST/CMSDT/CMSED/CMSRT/CMSPTR/CMSF/CMSCST
//   name:CALL:TEXT      CMSPLN/CMSMN/CMSTPN/CMSCSU/CMSCSP
//   user                CMESUI, the conversation's security user ID
//   send:TEXT           CMSEND          recv[:MAX]      CMRCV (MAX defaults to 32767)
//   record:TEXT[:LEN]   CMSEND of a basic logical record holding TEXT whose length prefix
//                       claims LEN bytes after it (default: TEXT's length), so that a record
//                       can be left unfinished
//   confirm             CMCFM           confirmed       CMCFMD
//   dealloc             CMDEAL          serr            CMSERR
//   ptr | flush | rts   CMPTR / CMFLUS / CMRTS           state  CMECS
//   defside:NAME:PLU:MODE:TP   XCMSSI   getside:NAME     XCMESI   delside:NAME  XCMDSI
//   sleep:MS | gate:PATH | exit:CODE the runner's (script_runner.h)
// The process ends with 0 after the last action, 2 at a bad one.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script_runner.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/cpic/side_info_entry.h"

namespace {

using namespace cpic::direct;
using tavrin::test_tp::Fields;
using tavrin::test_tp::ScriptAction;
using tavrin::test_tp::put_blank_padded;
unsigned char g_id[8] = {};
unsigned char g_buffer[65536];

void init(const Fields& f) {
  CM_INT32 rc = -1;
  unsigned char name[8];
  put_blank_padded(name, 8, f[1]);
  CMINIT(g_id, name, &rc);
  std::printf("init %d\n", rc);
}

void accept(const Fields&) {
  CM_INT32 rc = -1;
  CMACCP(g_id, &rc);
  std::printf("accept %d\n", rc);
}

// A call that takes the conversation ID and gives back only its return code.
template <void (*kCall)(const unsigned char*, CM_INT32*)>
void plain_call(const Fields& f) {
  CM_INT32 rc = -1;
  kCall(g_id, &rc);
  std::printf("%s %d\n", f[0].c_str(), rc);
}

// A call that also gives back request_to_send_received, which is not printed.
template <void (*kCall)(const unsigned char*, CM_INT32*, CM_INT32*)>
void call_with_rts(const Fields& f) {
  CM_INT32 rc = -1;
  CM_INT32 rts = -1;
  kCall(g_id, &rts, &rc);
  std::printf("%s %d\n", f[0].c_str(), rc);
}

void set(const Fields& f) {
  CM_INT32 rc = -1;
  const CM_INT32 value = std::atoi(f[2].c_str());
  if (f[1] == "CMSCT") CMSCT(g_id, &value, &rc);
  if (f[1] == "CMSSL") CMSSL(g_id, &value, &rc);
  if (f[1] == "CMSST") CMSST(g_id, &value, &rc);
  if (f[1] == "CMSDT") CMSDT(g_id, &value, &rc);
  if (f[1] == "CMSED") CMSED(g_id, &value, &rc);
  if (f[1] == "CMSRT") CMSRT(g_id, &value, &rc);
  if (f[1] == "CMSPTR") CMSPTR(g_id, &value, &rc);
  if (f[1] == "CMSF") CMSF(g_id, &value, &rc);
  if (f[1] == "CMSCST") CMSCST(g_id, &value, &rc);
  std::printf("set %s %d\n", f[1].c_str(), rc);
}

void name(const Fields& f) {
  CM_INT32 rc = -1;
  const CM_INT32 length = static_cast<CM_INT32>(f[2].size());
  const auto* text = reinterpret_cast<const unsigned char*>(f[2].data());
  if (f[1] == "CMSPLN") CMSPLN(g_id, text, &length, &rc);
  if (f[1] == "CMSMN") CMSMN(g_id, text, &length, &rc);
  if (f[1] == "CMSTPN") CMSTPN(g_id, text, &length, &rc);
  if (f[1] == "CMSCSU") CMSCSU(g_id, text, &length, &rc);
  if (f[1] == "CMSCSP") CMSCSP(g_id, text, &length, &rc);
  std::printf("name %s %d\n", f[1].c_str(), rc);
}

void user(const Fields&) {
  CM_INT32 rc = -1;
  CM_INT32 length = 0;
  unsigned char text[10] = {};
  CMESUI(g_id, text, &length, &rc);
  std::printf("user %d %.*s\n", rc, static_cast<int>(length), reinterpret_cast<char*>(text));
}

void send_bytes(const char* label, const std::string& bytes) {
  CM_INT32 rc = -1;
  const CM_INT32 length = static_cast<CM_INT32>(bytes.size());
  CM_INT32 rts = -1;
  CMSEND(g_id, reinterpret_cast<const unsigned char*>(bytes.data()), &length, &rts, &rc);
  std::printf("%s %d rts=%d\n", label, rc, rts);
}

void record(const Fields& f) {
  const std::size_t claimed = f.size() > 2 ? std::strtoul(f[2].c_str(), nullptr, 10) : f[1].size();
  std::string bytes(2, '\0');
  tavrin::put_be16(reinterpret_cast<unsigned char*>(bytes.data()),
                   static_cast<std::uint16_t>(claimed + 2));
  bytes += f[1];
  send_bytes("record", bytes);
}

void send(const Fields& f) { send_bytes("send", f[1]); }

void recv(const Fields& f) {
  CM_INT32 rc = -1;
  const CM_INT32 max = f.size() > 1 ? std::atoi(f[1].c_str()) : 32767;
  CM_INT32 data = -1, length = -1, status = -1, rts = -1;
  CMRCV(g_id, g_buffer, &max, &data, &length, &status, &rts, &rc);
  std::printf("recv %d data=%d len=%d status=%d text=", rc, data, length, status);
  for (CM_INT32 i = 0; i < length && i < 64; ++i) {
    std::putchar(g_buffer[i] >= 32 && g_buffer[i] < 127 ? g_buffer[i] : '.');
  }
  std::printf("\n");
}

void state(const Fields&) {
  CM_INT32 rc = -1;
  CM_INT32 state = -1;
  CMECS(g_id, &state, &rc);
  std::printf("state %d %d\n", rc, state);
}

void defside(const Fields& f) {
  CM_INT32 rc = -1;
  unsigned char key[8];
  put_blank_padded(key, 8, "");
  unsigned char entry[tavrin::side_info::kSize];
  put_blank_padded(entry, sizeof entry, "");
  put_blank_padded(entry + tavrin::side_info::kSymDestName, 8, f[1]);
  put_blank_padded(entry + tavrin::side_info::kPartnerLuName, 17, f[2]);
  tavrin::put_host32(entry + tavrin::side_info::kTpNameType, 0);
  put_blank_padded(entry + tavrin::side_info::kTpName, 64, f[4]);
  put_blank_padded(entry + tavrin::side_info::kModeName, 8, f[3]);
  tavrin::put_host32(entry + tavrin::side_info::kSecurityType, 0);
  const CM_INT32 length = sizeof entry;
  XCMSSI(key, entry, &length, &rc);
  std::printf("defside %d\n", rc);
}

void getside(const Fields& f) {
  CM_INT32 rc = -1;
  unsigned char name[8];
  put_blank_padded(name, 8, f[1]);
  unsigned char entry[tavrin::side_info::kSize];
  CM_INT32 length = sizeof entry;
  const CM_INT32 number = 0;
  XCMESI(&number, name, entry, &length, &rc);
  std::printf("getside %d", rc);
  if (rc == 0) {
    std::printf(" %.17s %.8s %.16s", entry + tavrin::side_info::kPartnerLuName,
                entry + tavrin::side_info::kModeName, entry + tavrin::side_info::kTpName);
  }
  std::printf("\n");
}

void delside(const Fields& f) {
  CM_INT32 rc = -1;
  unsigned char key[8];
  put_blank_padded(key, 8, "");
  unsigned char name[8];
  put_blank_padded(name, 8, f[1]);
  XCMDSI(key, name, &rc);
  std::printf("delside %d\n", rc);
}

constexpr ScriptAction kActions[] = {
    {"init", 2, init},
    {"accept", 1, accept},
    {"alloc", 1, plain_call<CMALLC>},
    {"set", 3, set},
    {"name", 3, name},
    {"record", 2, record},
    {"send", 2, send},
    {"recv", 1, recv},
    {"confirm", 1, call_with_rts<CMCFM>},
    {"confirmed", 1, plain_call<CMCFMD>},
    {"dealloc", 1, plain_call<CMDEAL>},
    {"serr", 1, call_with_rts<CMSERR>},
    {"ptr", 1, plain_call<CMPTR>},
    {"flush", 1, plain_call<CMFLUS>},
    {"rts", 1, plain_call<CMRTS>},
    {"state", 1, state},
    {"user", 1, user},
    {"defside", 5, defside},
    {"getside", 2, getside},
    {"delside", 2, delside},
};

}  // namespace

int main(int argc, char** argv) {
  return tavrin::test_tp::run_script("cpic_script", kActions, argc, argv);
}
