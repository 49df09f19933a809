// tavrin-echo: the echo transaction program every node serves (tavrin/echo_tp.h). Started by the
// attach manager for one incoming conversation, it accepts it, sends back every record it
// receives each time it is given the right to send, and ends when the partner deallocates.
//
// It writes nothing on a normal run; a call that fails is written to standard error (the TP's
// log) with its return code. Exit codes: 0 the partner deallocated normally, 1 a call failed.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tavrin/cpic/direct.h"
#include "tavrin/echo_tp.h"

namespace {

namespace cm = cpic::direct;

using Record = std::vector<unsigned char>;

struct Echo {
  unsigned char conversation_id[kConversationIdWidth] = {};
  std::vector<Record> pending;  // records received since the last turn, in order
};

bool failed(const char* call, CM_INT32 rc) {
  std::fprintf(stderr, "tavrin-echo: %s failed, return code %d\n", call, static_cast<int>(rc));
  return false;
}

bool set_send_type(Echo& echo, CM_INT32 type) {
  CM_INT32 rc = CM_OK;
  cm::CMSST(echo.conversation_id, &type, &rc);
  return rc == CM_OK || failed("CMSST", rc);
}

// Sends the pending records back, the last one with the turn; with none pending, only the turn.
bool send_back(Echo& echo) {
  CM_INT32 flush = CM_PREP_TO_RECEIVE_FLUSH;
  CM_INT32 rc = CM_OK;
  cm::CMSPTR(echo.conversation_id, &flush, &rc);
  if (rc != CM_OK) return failed("CMSPTR", rc);
  if (echo.pending.empty()) {
    cm::CMPTR(echo.conversation_id, &rc);
    return rc == CM_OK || failed("CMPTR", rc);
  }
  for (std::size_t i = 0; i < echo.pending.size(); ++i) {
    const bool last = i + 1 == echo.pending.size();
    if (!set_send_type(echo, last ? CM_SEND_AND_PREP_TO_RECEIVE : CM_BUFFER_DATA)) return false;
    const Record& record = echo.pending[i];
    const CM_INT32 length = static_cast<CM_INT32>(record.size());
    CM_INT32 rts = CM_REQ_TO_SEND_NOT_RECEIVED;
    cm::CMSEND(echo.conversation_id, record.data(), &length, &rts, &rc);
    if (rc != CM_OK) return failed("CMSEND", rc);
  }
  echo.pending.clear();
  return true;
}

int run() {
  Echo echo;
  CM_INT32 rc = CM_OK;
  cm::CMACCP(echo.conversation_id, &rc);
  if (rc != CM_OK) {
    failed("CMACCP", rc);
    return 1;
  }
  std::vector<unsigned char> buffer(tavrin::kEchoMaxRecord);
  Record partial;  // a record longer than the buffer, as it comes in
  for (;;) {
    const CM_INT32 requested = static_cast<CM_INT32>(buffer.size());
    CM_INT32 data_received = CM_NO_DATA_RECEIVED;
    CM_INT32 received_length = 0;
    CM_INT32 status = CM_NO_STATUS_RECEIVED;
    CM_INT32 rts = CM_REQ_TO_SEND_NOT_RECEIVED;
    cm::CMRCV(echo.conversation_id, buffer.data(), &requested, &data_received, &received_length,
              &status, &rts, &rc);
    if (rc == CM_DEALLOCATED_NORMAL) return 0;
    if (rc != CM_OK) {
      failed("CMRCV", rc);
      return 1;
    }
    if (data_received != CM_NO_DATA_RECEIVED && received_length > 0 &&
        received_length <= requested) {
      partial.insert(partial.end(), buffer.begin(), buffer.begin() + received_length);
    }
    if (data_received == CM_COMPLETE_DATA_RECEIVED || data_received == CM_DATA_RECEIVED) {
      // A record longer than one CPI-C buffer goes back in buffer-sized pieces.
      for (std::size_t at = 0; at < partial.size(); at += buffer.size()) {
        const std::size_t end = std::min(partial.size(), at + buffer.size());
        echo.pending.emplace_back(partial.begin() + static_cast<std::ptrdiff_t>(at),
                                  partial.begin() + static_cast<std::ptrdiff_t>(end));
      }
      if (partial.empty()) echo.pending.emplace_back();
      partial.clear();
    }
    if (status == CM_SEND_RECEIVED && !send_back(echo)) return 1;
  }
}

}  // namespace

int main() { return run(); }
