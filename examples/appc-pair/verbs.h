/* verbs.h: what the two programs of the APPC pair share: issuing a verb, and filling a name
 * field in EBCDIC with CONVERT. */
#ifndef APPC_PAIR_VERBS_H
#define APPC_PAIR_VERBS_H

#include <stdio.h>
#include <string.h>
#include <tavrin/appc.h>

/* Hands a block to an entry and returns its primary_rc. */
static uint16_t issue(void (*entry)(TAVRIN_FAR_PTR), void *block, size_t size) {
  TAVRIN_FAR_PTR pointer = tavrin_far_ptr(block, size);
  entry(pointer);
  tavrin_release_far_ptr(pointer);
  return tavrin_get_be16(((TAVRIN_VCB_HEADER *)block)->primary_rc);
}

/* Zeroes a block and sets its opcode; conversation verbs of a mapped conversation take opext 1. */
static void start_block(void *block, size_t size, uint16_t opcode) {
  memset(block, 0, size);
  tavrin_put_be16(((TAVRIN_VCB_HEADER *)block)->opcode, opcode);
  ((TAVRIN_VCB_HEADER *)block)->opext = TAVRIN_VCB_OPEXT_MAPPED;
}

/* Fills a name field with text, blank-filled, converted to EBCDIC in the given character set
 * (TAVRIN_CONVERT_SET_FULL for TP names, TAVRIN_CONVERT_SET_NETWORK_NAME for mode names). */
static int set_ebcdic_name(unsigned char *field, size_t width, const char *text,
                           unsigned char character_set) {
  TAVRIN_CONVERT convert;
  TAVRIN_FAR_PTR pointer;
  uint16_t primary_rc;
  size_t length = strlen(text) < width ? strlen(text) : width;
  memset(field, ' ', width);
  memcpy(field, text, length);
  start_block(&convert, sizeof convert, TAVRIN_OP_CONVERT);
  convert.direction = TAVRIN_CONVERT_ASCII_TO_EBCDIC;
  convert.character_set = character_set;
  convert.length = (uint16_t)width;
  pointer = tavrin_far_ptr(field, width);
  convert.source = pointer;
  convert.target = pointer;
  primary_rc = issue(ACSSVC, &convert, sizeof convert);
  tavrin_release_far_ptr(pointer);
  return primary_rc == TAVRIN_RC_OK;
}

/* Reports a verb that failed, with its return codes. */
static int verb_failed(const char *program, const char *verb, const TAVRIN_VCB_HEADER *header) {
  fprintf(stderr, "%s: %s failed: primary_rc %04X, secondary_rc %08lX\n", program, verb,
          (unsigned)tavrin_get_be16(header->primary_rc),
          (unsigned long)tavrin_get_be32(header->secondary_rc));
  return 1;
}

#endif
