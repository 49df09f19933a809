// cpic_script: a CPI-C program for tests (direct call form) that makes the calls its arguments
// name, in order, and prints one line per call with its return code and results.
//
// Actions (fields separated by ':'):
//   init:SYMDEST        CMINIT (init: with nothing after it: a blank name)
//   accept              CMACCP          alloc           CMALLC
//   set:CALL:VALUE      CMSCT/CMSSL/CMSST/CMSDT/CMSED/CMSRT/CMSPTR
//   name:CALL:TEXT      CMSPLN/CMSMN/CMSTPN
//   send:TEXT           CMSEND          recv[:MAX]      CMRCV (MAX defaults to 32767)
//   record:TEXT[:LEN]   CMSEND of a basic logical record holding TEXT whose length prefix
//                       claims LEN bytes after it (default: TEXT's length), so that a record
//                       can be left unfinished
//   confirm             CMCFM           confirmed       CMCFMD
//   dealloc             CMDEAL          serr            CMSERR
//   ptr | flush | rts   CMPTR / CMFLUS / CMRTS           state  CMECS
//   defside:NAME:PLU:MODE:TP   XCMSSI   getside:NAME     XCMESI   delside:NAME  XCMDSI
//   exit:CODE           ends the process at once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavrin/byte_order.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/cpic/side_info_entry.h"

namespace {

using namespace cpic::direct;
unsigned char g_id[8] = {};
unsigned char g_buffer[65536];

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

void blank(unsigned char* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
  }
}

int run_action(const std::string& action) {
  const auto f = split(action);
  const std::string& verb = f[0];
  CM_INT32 rc = -1;
  if (verb == "init" && f.size() > 1) {
    unsigned char name[8];
    blank(name, 8, f[1]);
    CMINIT(g_id, name, &rc);
    std::printf("init %d\n", rc);
  } else if (verb == "accept") {
    CMACCP(g_id, &rc);
    std::printf("accept %d\n", rc);
  } else if (verb == "alloc") {
    CMALLC(g_id, &rc);
    std::printf("alloc %d\n", rc);
  } else if (verb == "set" && f.size() > 2) {
    const CM_INT32 value = std::atoi(f[2].c_str());
    if (f[1] == "CMSCT") CMSCT(g_id, &value, &rc);
    if (f[1] == "CMSSL") CMSSL(g_id, &value, &rc);
    if (f[1] == "CMSST") CMSST(g_id, &value, &rc);
    if (f[1] == "CMSDT") CMSDT(g_id, &value, &rc);
    if (f[1] == "CMSED") CMSED(g_id, &value, &rc);
    if (f[1] == "CMSRT") CMSRT(g_id, &value, &rc);
    if (f[1] == "CMSPTR") CMSPTR(g_id, &value, &rc);
    std::printf("set %s %d\n", f[1].c_str(), rc);
  } else if (verb == "name" && f.size() > 2) {
    const CM_INT32 length = static_cast<CM_INT32>(f[2].size());
    const auto* text = reinterpret_cast<const unsigned char*>(f[2].data());
    if (f[1] == "CMSPLN") CMSPLN(g_id, text, &length, &rc);
    if (f[1] == "CMSMN") CMSMN(g_id, text, &length, &rc);
    if (f[1] == "CMSTPN") CMSTPN(g_id, text, &length, &rc);
    std::printf("name %s %d\n", f[1].c_str(), rc);
  } else if (verb == "record" && f.size() > 1) {
    const std::size_t claimed = f.size() > 2 ? std::strtoul(f[2].c_str(), nullptr, 10) : f[1].size();
    std::string record(2, '\0');
    tavrin::put_be16(reinterpret_cast<unsigned char*>(record.data()),
                     static_cast<std::uint16_t>(claimed + 2));
    record += f[1];
    const CM_INT32 length = static_cast<CM_INT32>(record.size());
    CM_INT32 rts = -1;
    CMSEND(g_id, reinterpret_cast<const unsigned char*>(record.data()), &length, &rts, &rc);
    std::printf("record %d rts=%d\n", rc, rts);
  } else if (verb == "send" && f.size() > 1) {
    const CM_INT32 length = static_cast<CM_INT32>(f[1].size());
    CM_INT32 rts = -1;
    CMSEND(g_id, reinterpret_cast<const unsigned char*>(f[1].data()), &length, &rts, &rc);
    std::printf("send %d rts=%d\n", rc, rts);
  } else if (verb == "recv") {
    const CM_INT32 max = f.size() > 1 ? std::atoi(f[1].c_str()) : 32767;
    CM_INT32 data = -1, length = -1, status = -1, rts = -1;
    CMRCV(g_id, g_buffer, &max, &data, &length, &status, &rts, &rc);
    std::printf("recv %d data=%d len=%d status=%d text=", rc, data, length, status);
    for (CM_INT32 i = 0; i < length && i < 64; ++i) {
      std::putchar(g_buffer[i] >= 32 && g_buffer[i] < 127 ? g_buffer[i] : '.');
    }
    std::printf("\n");
  } else if (verb == "confirm") {
    CM_INT32 rts = -1;
    CMCFM(g_id, &rts, &rc);
    std::printf("confirm %d\n", rc);
  } else if (verb == "confirmed") {
    CMCFMD(g_id, &rc);
    std::printf("confirmed %d\n", rc);
  } else if (verb == "dealloc") {
    CMDEAL(g_id, &rc);
    std::printf("dealloc %d\n", rc);
  } else if (verb == "serr") {
    CM_INT32 rts = -1;
    CMSERR(g_id, &rts, &rc);
    std::printf("serr %d\n", rc);
  } else if (verb == "ptr") {
    CMPTR(g_id, &rc);
    std::printf("ptr %d\n", rc);
  } else if (verb == "flush") {
    CMFLUS(g_id, &rc);
    std::printf("flush %d\n", rc);
  } else if (verb == "rts") {
    CMRTS(g_id, &rc);
    std::printf("rts %d\n", rc);
  } else if (verb == "state") {
    CM_INT32 state = -1;
    CMECS(g_id, &state, &rc);
    std::printf("state %d %d\n", rc, state);
  } else if (verb == "defside" && f.size() > 4) {
    unsigned char key[8];
    blank(key, 8, "");
    unsigned char entry[tavrin::side_info::kSize];
    blank(entry, sizeof entry, "");
    blank(entry + tavrin::side_info::kSymDestName, 8, f[1]);
    blank(entry + tavrin::side_info::kPartnerLuName, 17, f[2]);
    tavrin::put_host32(entry + tavrin::side_info::kTpNameType, 0);
    blank(entry + tavrin::side_info::kTpName, 64, f[4]);
    blank(entry + tavrin::side_info::kModeName, 8, f[3]);
    tavrin::put_host32(entry + tavrin::side_info::kSecurityType, 0);
    const CM_INT32 length = sizeof entry;
    XCMSSI(key, entry, &length, &rc);
    std::printf("defside %d\n", rc);
  } else if (verb == "getside" && f.size() > 1) {
    unsigned char name[8];
    blank(name, 8, f[1]);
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
  } else if (verb == "delside" && f.size() > 1) {
    unsigned char key[8];
    blank(key, 8, "");
    unsigned char name[8];
    blank(name, 8, f[1]);
    XCMDSI(key, name, &rc);
    std::printf("delside %d\n", rc);
  } else if (verb == "sleep" && f.size() > 1) {
    ::usleep(static_cast<useconds_t>(std::atoi(f[1].c_str())) * 1000);
  } else if (verb == "exit" && f.size() > 1) {
    std::fflush(stdout);
    _exit(std::atoi(f[1].c_str()));
  } else {
    std::fprintf(stderr, "cpic_script: bad action %s\n", action.c_str());
    return 2;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (const int rc = run_action(argv[i]); rc != 0) return rc;
  }
  return 0;
}
