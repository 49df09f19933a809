/* appc_requester: the requester of an APPC mapped-conversation pair. It starts as the TP
 * APPCREQ, allocates a mapped conversation to APPCSRV at the partner LU its argument names
 * (default PARTNER), sends one record, receives the server's answer and its deallocation, and
 * ends.
 *
 *   appc_requester [PARTNER_LU_ALIAS]
 *
 * Exit status 0 when the server answered and deallocated, 1 when a verb failed (named on
 * standard error with its return codes). */
#include "verbs.h"

static const char *const kProgram = "appc_requester";

int main(int argc, char **argv) {
  const char *partner = argc > 1 ? argv[1] : "PARTNER";
  const char *record = "Hello over APPC";
  unsigned char buffer[1024];
  TAVRIN_TP_STARTED started;
  TAVRIN_ALLOCATE allocate;
  TAVRIN_SEND_DATA send;
  TAVRIN_RECEIVE_AND_WAIT receive;
  TAVRIN_TP_ENDED ended;
  TAVRIN_FAR_PTR data;
  size_t partner_length = strlen(partner) < 8 ? strlen(partner) : 8;

  start_block(&started, sizeof started, TAVRIN_OP_TP_STARTED);
  if (!set_ebcdic_name(started.tp_name, sizeof started.tp_name, "APPCREQ",
                       TAVRIN_CONVERT_SET_FULL) ||
      issue(APPC, &started, sizeof started) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "TP_STARTED", &started.header);
  }

  start_block(&allocate, sizeof allocate, TAVRIN_OP_ALLOCATE);
  memcpy(allocate.tp_id, started.tp_id, sizeof allocate.tp_id);
  allocate.conversation_type = TAVRIN_ALLOCATE_MAPPED;
  allocate.sync_level = TAVRIN_ALLOCATE_SYNC_NONE;
  memset(allocate.partner_lu_alias, ' ', sizeof allocate.partner_lu_alias);
  memcpy(allocate.partner_lu_alias, partner, partner_length);
  if (!set_ebcdic_name(allocate.mode_name, sizeof allocate.mode_name, "#INTER",
                       TAVRIN_CONVERT_SET_NETWORK_NAME) ||
      !set_ebcdic_name(allocate.tp_name, sizeof allocate.tp_name, "APPCSRV",
                       TAVRIN_CONVERT_SET_FULL) ||
      issue(APPC, &allocate, sizeof allocate) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "ALLOCATE", &allocate.header);
  }
  printf("%s: allocated a mapped conversation to APPCSRV at %s\n", kProgram, partner);

  start_block(&send, sizeof send, TAVRIN_OP_SEND_DATA);
  memcpy(send.tp_id, started.tp_id, sizeof send.tp_id);
  send.conv_id = allocate.conv_id;
  send.data_length = (uint16_t)strlen(record);
  send.data_pointer = tavrin_far_ptr((void *)record, strlen(record));
  send.send_type = TAVRIN_SEND_DATA_SEND_AND_FLUSH;
  if (issue(APPC, &send, sizeof send) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "SEND_DATA", &send.header);
  }
  tavrin_release_far_ptr(send.data_pointer);
  printf("%s: sent \"%s\"\n", kProgram, record);

  /* The first receive hands the permission to send over; the answer comes, then the
   * deallocation as TAVRIN_RC_DEALLOC_NORMAL. */
  data = tavrin_far_ptr(buffer, sizeof buffer);
  for (;;) {
    uint16_t primary_rc;
    start_block(&receive, sizeof receive, TAVRIN_OP_RECEIVE_AND_WAIT);
    memcpy(receive.tp_id, started.tp_id, sizeof receive.tp_id);
    receive.conv_id = allocate.conv_id;
    receive.max_length = (uint16_t)sizeof buffer;
    receive.data_pointer = data;
    primary_rc = issue(APPC, &receive, sizeof receive);
    if (primary_rc == TAVRIN_RC_DEALLOC_NORMAL) break;
    if (primary_rc != TAVRIN_RC_OK) {
      return verb_failed(kProgram, "RECEIVE_AND_WAIT", &receive.header);
    }
    if ((tavrin_get_be16(receive.what_received) & TAVRIN_WR_DATA_MASK) != TAVRIN_WR_NONE) {
      printf("%s: received \"%.*s\"\n", kProgram, (int)receive.data_length, (const char *)buffer);
    }
  }
  tavrin_release_far_ptr(data);
  printf("%s: the server deallocated the conversation\n", kProgram);

  start_block(&ended, sizeof ended, TAVRIN_OP_TP_ENDED);
  memcpy(ended.tp_id, started.tp_id, sizeof ended.tp_id);
  if (issue(APPC, &ended, sizeof ended) != TAVRIN_RC_OK) {
    return verb_failed(kProgram, "TP_ENDED", &ended.header);
  }
  return 0;
}
