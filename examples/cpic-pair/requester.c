/* cpic_requester: the requester of a CPI-C pair. It allocates a mapped conversation through the
 * side information EXSERVER (or the symbolic destination its argument names), sends one record,
 * receives the server's answer and then the server's deallocation.
 *
 *   cpic_requester [SYM_DEST_NAME]
 *
 * Exit status 0 when the server answered and deallocated, 1 when a call failed (it is named
 * with its return code on standard error). */
#include <cpic.h>
#include <stdio.h>
#include <string.h>

static int failed(const char *call, CM_RETURN_CODE rc) {
  fprintf(stderr, "cpic_requester: %s failed with return code %d\n", call, (int)rc);
  return 1;
}

int main(int argc, char **argv) {
  const char *destination = argc > 1 ? argv[1] : "EXSERVER";
  unsigned char sym_dest_name[8];
  unsigned char conversation_ID[8];
  unsigned char buffer[1024];
  const char *record = "Hello from the requester";
  CM_INT32 send_length = (CM_INT32)strlen(record);
  CM_INT32 requested_length = (CM_INT32)sizeof buffer;
  CM_DATA_RECEIVED_TYPE data_received;
  CM_INT32 received_length;
  CM_STATUS_RECEIVED status_received;
  CM_REQUEST_TO_SEND_RECEIVED rts;
  CM_RETURN_CODE rc;

  /* A symbolic destination name is 8 characters, blank-filled. */
  memset(sym_dest_name, ' ', sizeof sym_dest_name);
  memcpy(sym_dest_name, destination,
         strlen(destination) < sizeof sym_dest_name ? strlen(destination) : sizeof sym_dest_name);

  cminit(conversation_ID, sym_dest_name, &rc);
  if (rc != CM_OK) return failed("CMINIT", rc);
  cmallc(conversation_ID, &rc);
  if (rc != CM_OK) return failed("CMALLC", rc);
  printf("cpic_requester: allocated a conversation through %s\n", destination);

  cmsend(conversation_ID, (const unsigned char *)record, &send_length, &rts, &rc);
  if (rc != CM_OK) return failed("CMSEND", rc);
  printf("cpic_requester: sent \"%s\"\n", record);

  /* The first receive hands the permission to send to the server; then its answer comes, and
   * after it the deallocation, as CM_DEALLOCATED_NORMAL. */
  for (;;) {
    cmrcv(conversation_ID, buffer, &requested_length, &data_received, &received_length,
          &status_received, &rts, &rc);
    if (rc == CM_DEALLOCATED_NORMAL) break;
    if (rc != CM_OK) return failed("CMRCV", rc);
    if (data_received != CM_NO_DATA_RECEIVED) {
      printf("cpic_requester: received \"%.*s\"\n", (int)received_length, (const char *)buffer);
    }
  }
  printf("cpic_requester: the server deallocated the conversation\n");
  return 0;
}
