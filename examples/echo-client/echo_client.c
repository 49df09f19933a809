/* echo_client: sends a line to TAVRIN-ECHO, the echo program every node serves, and prints
 * what comes back. No side information is needed: the partner LU, the mode and the TP name are
 * set by call after a CMINIT with a blank symbolic destination name.
 *
 *   echo_client PARTNER_LU [TEXT]
 *
 * PARTNER_LU is an alias of the node's or a fully qualified name (NETID.LUNAME). Exit status 0
 * when the text came back unchanged, 1 when a call failed or it came back changed, 2 for a
 * wrong command line. */
#include <cpic.h>
#include <stdio.h>
#include <string.h>

static int failed(const char *call, CM_RETURN_CODE rc) {
  fprintf(stderr, "echo_client: %s failed with return code %d\n", call, (int)rc);
  return 1;
}

int main(int argc, char **argv) {
  static const unsigned char blank[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const char *mode = "#INTER";
  const char *tp = "TAVRIN-ECHO";
  const char *text = argc > 2 ? argv[2] : "Is anybody there?";
  unsigned char conversation_ID[8];
  unsigned char buffer[32767];
  CM_INT32 length;
  CM_INT32 requested_length = (CM_INT32)sizeof buffer;
  CM_INT32 received_length = 0;
  CM_DATA_RECEIVED_TYPE data_received;
  CM_STATUS_RECEIVED status_received = CM_NO_STATUS_RECEIVED;
  CM_REQUEST_TO_SEND_RECEIVED rts;
  CM_SEND_TYPE send_type = CM_SEND_AND_PREP_TO_RECEIVE;
  CM_PREPARE_TO_RECEIVE_TYPE prepare = CM_PREP_TO_RECEIVE_FLUSH;
  CM_DEALLOCATE_TYPE deallocate_type = CM_DEALLOCATE_FLUSH;
  CM_RETURN_CODE rc;

  if (argc < 2 || argc > 3 || strlen(argv[1]) > 17 || strlen(text) > sizeof buffer) {
    fprintf(stderr, "usage: echo_client PARTNER_LU [TEXT]\n");
    return 2;
  }
  cminit(conversation_ID, blank, &rc);
  if (rc != CM_OK) return failed("CMINIT", rc);
  length = (CM_INT32)strlen(argv[1]);
  cmspln(conversation_ID, (const unsigned char *)argv[1], &length, &rc);
  if (rc != CM_OK) return failed("CMSPLN", rc);
  length = (CM_INT32)strlen(mode);
  cmsmn(conversation_ID, (const unsigned char *)mode, &length, &rc);
  if (rc != CM_OK) return failed("CMSMN", rc);
  length = (CM_INT32)strlen(tp);
  cmstpn(conversation_ID, (const unsigned char *)tp, &length, &rc);
  if (rc != CM_OK) return failed("CMSTPN", rc);
  /* Each send gives the echo the permission to send, so that it sends the record back. */
  cmsst(conversation_ID, &send_type, &rc);
  if (rc != CM_OK) return failed("CMSST", rc);
  cmsptr(conversation_ID, &prepare, &rc);
  if (rc != CM_OK) return failed("CMSPTR", rc);
  cmallc(conversation_ID, &rc);
  if (rc != CM_OK) return failed("CMALLC", rc);

  length = (CM_INT32)strlen(text);
  cmsend(conversation_ID, (const unsigned char *)text, &length, &rts, &rc);
  if (rc != CM_OK) return failed("CMSEND", rc);
  printf("echo_client: sent %d bytes to %s at %s\n", (int)length, tp, argv[1]);
  while (status_received != CM_SEND_RECEIVED) {
    CM_INT32 got = 0;
    cmrcv(conversation_ID, buffer + received_length, &requested_length, &data_received, &got,
          &status_received, &rts, &rc);
    if (rc != CM_OK) return failed("CMRCV", rc);
    if (data_received != CM_NO_DATA_RECEIVED) received_length += got;
    requested_length = (CM_INT32)sizeof buffer - received_length;
  }
  printf("echo_client: back: %.*s\n", (int)received_length, (const char *)buffer);

  cmsdt(conversation_ID, &deallocate_type, &rc);
  if (rc != CM_OK) return failed("CMSDT", rc);
  cmdeal(conversation_ID, &rc);
  if (rc != CM_OK) return failed("CMDEAL", rc);
  if (received_length != length || memcmp(buffer, text, (size_t)length) != 0) {
    fprintf(stderr, "echo_client: the text came back changed\n");
    return 1;
  }
  return 0;
}
