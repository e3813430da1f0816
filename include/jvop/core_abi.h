/*
 * core_abi.h - what this library expects of a core library.
 *
 * A core library exports an init symbol ("N_lib_init" for the secondary
 * library libnuvlib085.so, "lib_init" for the primary libnuvlib084.so) of type
 * zyn_core_init_fn. It is called with (null, status record, the directory the
 * file was loaded from or null when the file was already open, null, 0) and
 * returns a library context whose first word points at the function table, or
 * null. The table is an array of ZYN_CORE_TABLE_WORDS pointer-sized words; the
 * entry of an operation sits at the odd word index of zyn_slots.def, a null
 * word means "not offered". The secondary table runs to word 609, the primary
 * one is never read beyond word 561.
 */
#ifndef JVOP_CORE_ABI_H
#define JVOP_CORE_ABI_H

#include <stdint.h>

#include "zyn.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYN_CORE_TABLE_WORDS 610
#define ZYN_CORE_PRIMARY_LAST_WORD 561

typedef void *(*zyn_core_init_fn)(void *reserved1, ZYN_STATUS *status, const char *directory,
                                  void *reserved2, int flags);

/* Lifecycle words of the function table. */
#define ZYN_W_STATUS 1    /* int32_t (void *ctx, ZYN_STATUS *st) */
#define ZYN_W_RESERVED 3  /* never read */
#define ZYN_W_SET_VALUE 5 /* int32_t (void *ctx, ZYN_STATUS *st, int32_t id, const void *value) */
#define ZYN_W_GET_VALUE \
  7                    /* int32_t (void *ctx, ZYN_STATUS *st, int32_t id, void *buf, int32_t len) */
#define ZYN_W_ATTACH 9 /* int32_t (void *ctx, ZYN_STATUS *st); 0 or 1 attached */
#define ZYN_W_CLEANUP 11   /* int32_t (void *ctx, ZYN_STATUS *st) */
#define ZYN_W_SELF_TEST 13 /* int32_t (void *ctx, ZYN_STATUS *st) */
#define ZYN_W_RANDOM_SEED                                                               \
  175 /* secondary: void (void *ctx, ZYN_STATUS *st, int32_t count, unsigned char *buf) \
         primary:   void (ZYN_STATUS *st, int32_t count, unsigned char *buf) */

typedef int32_t (*zyn_core_status_fn)(void *ctx, ZYN_STATUS *st);
typedef int32_t (*zyn_core_set_value_fn)(void *ctx, ZYN_STATUS *st, int32_t id, const void *value);
typedef int32_t (*zyn_core_get_value_fn)(void *ctx, ZYN_STATUS *st, int32_t id, void *buf,
                                         int32_t len);
typedef void (*zyn_core_seed_ctx_fn)(void *ctx, ZYN_STATUS *st, int32_t count, unsigned char *buf);
typedef void (*zyn_core_seed_plain_fn)(ZYN_STATUS *st, int32_t count, unsigned char *buf);

#ifdef __cplusplus
}
#endif

#endif /* JVOP_CORE_ABI_H */
