/* A program written only against <tavrin/appc.h>: it fills verb blocks by their fields, asks
 * CONVERT (which needs no node) for the EBCDIC of a name, and issues TP_STARTED where no node
 * runs, which answers TAVRIN_RC_NOT_LOADED. Compiled as strict C11 and as C++ with warnings as
 * errors. */
#include <stdio.h>
#include <string.h>
#include <tavrin/appc.h>

int main(void) {
  unsigned char name[8] = {'#', 'I', 'N', 'T', 'E', 'R', ' ', ' '};
  TAVRIN_CONVERT convert;
  TAVRIN_TP_STARTED started;
  TAVRIN_FAR_PTR block;
  TAVRIN_FAR_PTR field = tavrin_far_ptr(name, sizeof name);

  memset(&convert, 0, sizeof convert);
  tavrin_put_be16(convert.header.opcode, TAVRIN_OP_CONVERT);
  convert.direction = TAVRIN_CONVERT_ASCII_TO_EBCDIC;
  convert.character_set = TAVRIN_CONVERT_SET_NETWORK_NAME;
  convert.length = (uint16_t)sizeof name;
  convert.source = field;
  convert.target = field;
  block = tavrin_far_ptr(&convert, sizeof convert);
  ACSSVC(block);
  tavrin_release_far_ptr(block);
  tavrin_release_far_ptr(field);
  if (tavrin_get_be16(convert.header.primary_rc) != TAVRIN_RC_OK || name[0] != 0x7B ||
      name[1] != 0xC9 || name[7] != 0x40) {
    printf("CONVERT answered %04X\n", (unsigned)tavrin_get_be16(convert.header.primary_rc));
    return 1;
  }

  memset(&started, 0, sizeof started);
  tavrin_put_be16(started.header.opcode, TAVRIN_OP_TP_STARTED);
  block = tavrin_far_ptr(&started, sizeof started);
  APPC(block);
  tavrin_release_far_ptr(block);
  if (tavrin_get_be16(started.header.primary_rc) != TAVRIN_RC_NOT_LOADED) {
    printf("TP_STARTED answered %04X\n", (unsigned)tavrin_get_be16(started.header.primary_rc));
    return 1;
  }
  printf("no node: %04X\n", (unsigned)tavrin_get_be16(started.header.primary_rc));
  return 0;
}
