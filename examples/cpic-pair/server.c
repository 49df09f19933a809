/* cpic_server: the server of a CPI-C pair, started by the node's attach manager for an incoming
 * conversation to its TP name (EXSERVER in examples/network.toml). It accepts the conversation,
 * receives the requester's record until it is given the permission to send, answers with one
 * record and deallocates. What it prints goes to its TP log (tavrinctl tplog EXSERVER).
 *
 * Exit status 0 after the deallocation, 1 when a call failed. */
#include <cpic.h>
#include <stdio.h>
#include <string.h>

static int failed(const char *call, CM_RETURN_CODE rc) {
  fprintf(stderr, "cpic_server: %s failed with return code %d\n", call, (int)rc);
  return 1;
}

int main(void) {
  unsigned char conversation_ID[8];
  unsigned char buffer[1024];
  const char *answer = "Hello back from the server";
  CM_INT32 send_length = (CM_INT32)strlen(answer);
  CM_INT32 requested_length = (CM_INT32)sizeof buffer;
  CM_DATA_RECEIVED_TYPE data_received;
  CM_INT32 received_length;
  CM_STATUS_RECEIVED status_received = CM_NO_STATUS_RECEIVED;
  CM_REQUEST_TO_SEND_RECEIVED rts;
  CM_DEALLOCATE_TYPE deallocate_type = CM_DEALLOCATE_FLUSH;
  CM_RETURN_CODE rc;

  cmaccp(conversation_ID, &rc);
  if (rc != CM_OK) return failed("CMACCP", rc);

  /* The record, and with it or after it the permission to send. */
  while (status_received != CM_SEND_RECEIVED) {
    cmrcv(conversation_ID, buffer, &requested_length, &data_received, &received_length,
          &status_received, &rts, &rc);
    if (rc != CM_OK) return failed("CMRCV", rc);
    if (data_received != CM_NO_DATA_RECEIVED) {
      printf("cpic_server: received \"%.*s\"\n", (int)received_length, (const char *)buffer);
    }
  }

  cmsend(conversation_ID, (const unsigned char *)answer, &send_length, &rts, &rc);
  if (rc != CM_OK) return failed("CMSEND", rc);
  printf("cpic_server: sent \"%s\"\n", answer);

  cmsdt(conversation_ID, &deallocate_type, &rc);
  if (rc != CM_OK) return failed("CMSDT", rc);
  cmdeal(conversation_ID, &rc);
  if (rc != CM_OK) return failed("CMDEAL", rc);
  printf("cpic_server: deallocated\n");
  return 0;
}
