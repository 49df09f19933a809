/* appc_server: the server of an APPC mapped-conversation pair, started by the node's attach
 * manager for an incoming conversation to APPCSRV. It takes the conversation with
 * RECEIVE_ALLOCATE, receives the requester's record until it may send, answers with one record,
 * deallocates and ends. What it prints goes to its TP log (tavrinctl tplog APPCSRV).
 *
 * Exit status 0 after the deallocation, 1 when a verb failed. */
#include "verbs.h"

static const char *const kProgram = "appc_server";

int main(void) {
  const char *answer = "Hello back over APPC";
  unsigned char buffer[1024];
  TAVRIN_RECEIVE_ALLOCATE incoming;
  TAVRIN_RECEIVE_AND_WAIT receive;
  TAVRIN_SEND_DATA send;
  TAVRIN_DEALLOCATE deallocate;
  TAVRIN_TP_ENDED ended;
  TAVRIN_FAR_PTR data;
  int may_send = 0;

  start_block(&incoming, sizeof incoming, TAVRIN_OP_RECEIVE_ALLOCATE);
  if (!set_ebcdic_name(incoming.tp_name, sizeof incoming.tp_name, "APPCSRV",
                       TAVRIN_CONVERT_SET_FULL) ||
      issue(APPC, &incoming, sizeof incoming) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "RECEIVE_ALLOCATE", &incoming.header);
  }

  /* The record, and with it or after it the permission to send. */
  data = tavrin_far_ptr(buffer, sizeof buffer);
  while (!may_send) {
    uint16_t what;
    start_block(&receive, sizeof receive, TAVRIN_OP_RECEIVE_AND_WAIT);
    memcpy(receive.tp_id, incoming.tp_id, sizeof receive.tp_id);
    receive.conv_id = incoming.conv_id;
    receive.max_length = (uint16_t)sizeof buffer;
    receive.data_pointer = data;
    if (issue(APPC, &receive, sizeof receive) != TAVRIN_RC_OK) {
      return verb_failed(kProgram, "RECEIVE_AND_WAIT", &receive.header);
    }
    what = tavrin_get_be16(receive.what_received);
    if ((what & TAVRIN_WR_DATA_MASK) != TAVRIN_WR_NONE) {
      printf("%s: received \"%.*s\"\n", kProgram, (int)receive.data_length, (const char *)buffer);
    }
    may_send = (what & TAVRIN_WR_STATUS_MASK) == TAVRIN_WR_SEND;
  }
  tavrin_release_far_ptr(data);

  start_block(&send, sizeof send, TAVRIN_OP_SEND_DATA);
  memcpy(send.tp_id, incoming.tp_id, sizeof send.tp_id);
  send.conv_id = incoming.conv_id;
  send.data_length = (uint16_t)strlen(answer);
  send.data_pointer = tavrin_far_ptr((void *)answer, strlen(answer));
  send.send_type = TAVRIN_SEND_DATA_BUFFER_DATA;
  if (issue(APPC, &send, sizeof send) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "SEND_DATA", &send.header);
  }
  tavrin_release_far_ptr(send.data_pointer);
  printf("%s: sent \"%s\"\n", kProgram, answer);

  /* DEALLOCATE with flush sends what is buffered and ends the conversation. */
  start_block(&deallocate, sizeof deallocate, TAVRIN_OP_DEALLOCATE);
  memcpy(deallocate.tp_id, incoming.tp_id, sizeof deallocate.tp_id);
  deallocate.conv_id = incoming.conv_id;
  deallocate.dealloc_type = TAVRIN_DEALLOCATE_FLUSH;
  if (issue(APPC, &deallocate, sizeof deallocate) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "DEALLOCATE", &deallocate.header);
  }
  printf("%s: deallocated\n", kProgram);

  start_block(&ended, sizeof ended, TAVRIN_OP_TP_ENDED);
  memcpy(ended.tp_id, incoming.tp_id, sizeof ended.tp_id);
  if (issue(APPC, &ended, sizeof ended) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "TP_ENDED", &ended.header);
  }
  return 0;
}
