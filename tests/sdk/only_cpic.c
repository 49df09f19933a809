/* A program written only against <cpic.h>, as a CPI-C programmer writes one: the pseudonym
 * types, the X/Open values and both names of the calls. It is compiled as strict C11 and as
 * C++ with warnings as errors, linked with libtavrin and run where no node runs: CMINIT and
 * CMALLC then answer CM_PRODUCT_SPECIFIC_ERROR. */
#include <cpic.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  unsigned char conversation_ID[8];
  unsigned char sym_dest_name[8];
  CM_RETURN_CODE rc = CM_OK;
  CM_RETURN_CODE upper_rc = CM_OK;
  CM_CONVERSATION_TYPE type = CM_MAPPED_CONVERSATION;
  CM_SYNC_LEVEL sync_level = CM_CONFIRM;
  XC_SIDE_INFO_ENTRY entry;

  memcpy(sym_dest_name, "CPICSVR ", sizeof sym_dest_name);
  cminit(conversation_ID, sym_dest_name, &rc);
  CMINIT(conversation_ID, sym_dest_name, &upper_rc);
  if (rc != CM_PRODUCT_SPECIFIC_ERROR || upper_rc != rc) {
    printf("cminit answered %d, CMINIT %d\n", (int)rc, (int)upper_rc);
    return 1;
  }
  cmsct(conversation_ID, &type, &rc);
  cmssl(conversation_ID, &sync_level, &rc);
  cmallc(conversation_ID, &rc);
  if (rc != CM_PRODUCT_SPECIFIC_ERROR) {
    printf("cmallc answered %d\n", (int)rc);
    return 1;
  }
  printf("no node: %d, entry %u bytes\n", (int)rc, (unsigned)sizeof entry);
  return 0;
}
