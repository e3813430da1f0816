/*
 * zyn.h - the public interface of libjvop8nuvs.
 *
 * A host creates a context handle with ZYN_Init, may set values on it
 * (ZYN_SetValue, above all ZYN_VALUE_FIPS_APPROVED_MODE), attaches it with
 * ZYN_Attach, which loads one of the two core libraries, then calls the
 * forwarded operations of zyn_ops.h, and finally releases it with ZYN_Cleanup.
 *
 * Lifecycle and settings calls return a signed 32-bit result (-3 not offered,
 * -2 no handle / no library / no table entry, 0 success, 1 warning, 2 error, or
 * the core library's own result) and fill the status record the host passes.
 */
#ifndef JVOP_ZYN_H
#define JVOP_ZYN_H

#include <stddef.h>
#include <stdint.h>

#include "zyn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the status record's text field, terminator included. */
#define ZYN_STATUS_TEXT_SIZE 256

/*
 * ZYN_STATUS is the status record: 268 bytes, filled in place by the lifecycle
 * and settings calls and by the core libraries. Every text is NUL-terminated
 * and at most 255 characters long.
 */
typedef struct zyn_status_st {
  int32_t major_code; /* 0 success, 1 warning, 2 error, 4 failure, -2 not initialized */
  int32_t minor_code; /* reason number, or errno after a failed dynamic load */
  char description[ZYN_STATUS_TEXT_SIZE];
  int32_t aux_code; /* written by the core libraries */
} ZYN_STATUS;

/* Major codes of ZYN_STATUS. */
#define ZYN_MAJOR_SUCCESS 0
#define ZYN_MAJOR_WARNING 1
#define ZYN_MAJOR_ERROR 2
#define ZYN_MAJOR_FAILURE 4
#define ZYN_MAJOR_NOT_INITIALIZED (-2)

/* Value ids of ZYN_SetValue / ZYN_GetValue. */
#define ZYN_VALUE_FIPS_APPROVED_MODE 0 /* text "on" / "off" */
#define ZYN_VALUE_INSTALL_PATH 1       /* text */
#define ZYN_VALUE_VERSION 2            /* text, "8.7.20.0" before attach */
#define ZYN_VALUE_ACTIVE_LIBS                        \
  52 /* int32_t mask: bit value 1 allows the primary \
        library, bit value 2 the secondary */

/* Results of ZYN_MemCheck_start / ZYN_MemCheck_stop and slot-0-only calls. */
#define ZYN_NOT_OFFERED (-3)
#define ZYN_NO_LIBRARY (-2)

/* ZYN_Init returns a new handle with both library slots empty, or null. At
 * most 255 characters of install_dir are kept; null means "find the core
 * libraries next to this library". The record, when given, is set to
 * (0, 0, "O.K."), or to (2, 15, "Memory allocation failed (vop_wrap2)") when
 * the handle cannot be allocated and the result is null. */
ZYN_HANDLE *ZYN_Init(ZYN_STATUS *status, const char *install_dir);

/* ZYN_Attach loads and attaches one core library into the handle: the
 * primary library first when approved mode was requested (value 0 "on") and
 * NUV_IGNORE_FIPS is off, else the secondary; the other one only when the
 * first could not be loaded. Results 0 and 1: attached. -2: no handle, no
 * library could be loaded (the record holds (-2, 10, "NUV is not
 * initialized") or, when the secondary library was tried last, its load's
 * report), or the loaded library's attach entry returned -2 or is missing.
 * Any other value is the library's refusal, with its record; a library that
 * refused is not loaded again in the process. */
int32_t ZYN_Attach(ZYN_HANDLE *handle, ZYN_STATUS *status);

/* ZYN_Cleanup releases the handle's library and frees the handle; 1 on
 * success, -2 when the core library's cleanup reports a failure. A null
 * handle is allowed (result 1). The record is pre-filled with (-2, 10, "NUV
 * is not initialized") and then receives the cleanup's outcome; without a
 * record the library is still released, through a record of the call's own. */
int32_t ZYN_Cleanup(ZYN_HANDLE *handle, ZYN_STATUS *status);

/* ZYN_GetStatus asks the attached core library for its status and returns
 * its result; the record (may be null) is pre-filled with (2, 10, "NUV is not
 * initialized (vop_wrap2)") and then filled by the library. -2, with that
 * record, for a null handle or a handle without a library. */
int32_t ZYN_GetStatus(ZYN_HANDLE *handle, ZYN_STATUS *status);

/* ZYN_SelfTest runs the attached core library's self-test and returns its
 * result (0 or 1: passed); the library fills the record. -2 for a null
 * handle or a handle without a library; the record is then not touched. */
int32_t ZYN_SelfTest(ZYN_HANDLE *handle, ZYN_STATUS *status);

/* ZYN_GenerateRandomSeed fills buffer with count bytes from the attached
 * library's seed source; status is cleared to zero bytes first. */
void ZYN_GenerateRandomSeed(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t count,
                            unsigned char *buffer);

/* ZYN_MemCheck_start and ZYN_MemCheck_stop are not offered: they do
 * nothing and return ZYN_NOT_OFFERED (-3). */
int32_t ZYN_MemCheck_start(void);
int32_t ZYN_MemCheck_stop(void);

/* ZYN_SetValue sets value id on the handle and its core library. The record
 * (may be null) starts as (0, 0, "O.K.").
 *   - ZYN_VALUE_ACTIVE_LIBS: value points at an int32_t whose two low bits
 *     become the process-wide mask read at the next ZYN_Attach; never
 *     forwarded, the handle may be null; 0 (2 with a null value).
 *   - ZYN_VALUE_FIPS_APPROVED_MODE: value is the text "on" or "off"
 *     (compared ignoring case; any other text leaves the request as it was);
 *     it is noted in the handle, steers the next ZYN_Attach and is forwarded
 *     like any other value.
 *   - Every other id is forwarded to the attached core library, whose result
 *     and record come back (for a handle holding the primary library only
 *     the result). Before ZYN_Attach nothing is forwarded: the result is 0
 *     and the value is lost.
 * A null handle gives 0. */
int32_t ZYN_SetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id, const void *value);

/* ZYN_GetValue reads value id into buffer (length bytes) from the attached
 * core library and returns its result. With a record the call starts as
 * (-2, 10, "NUV is not initialized") and result 2, without one as result
 * -2; a null handle ends there. While no library is attached, the buffer is
 * cleared and the library answers itself: id 0 "off", id 1 its own
 * directory, id 2 "8.7.20.0" (result 0, or 1 with (1, 8, "Value has been
 * truncated") when the buffer is too small, a cut text then having no
 * terminator); ids 8, 11, 12, 15, 16, 18 and 19 with a buffer under 4 bytes
 * give -2 and (2, 9, "Value does not meet the minimum size requirement
 * (vop_wrap2)"); other ids keep the starting result. A negative length, or a
 * null buffer with a positive length, is refused with -2 and that record,
 * before the buffer is touched. */
int32_t ZYN_GetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id, void *buffer,
                     int32_t length);

/*
 * HKDF of RFC 5869 over the handle's keyed-hash operations. digest is a
 * digest object of the attached library (ZYN_EVP_get_digestbyname); digests
 * whose size is not 1 ... 64 bytes are refused, and so are salt and PRK
 * lengths above INT_MAX (the keyed-hash key length is an int). Each returns
 * its output buffer on success and null on failure.
 *
 * ZYN_HKDF_Extract writes the PRK, exactly the digest size in bytes
 * (ZYN_EVP_MD_size), into prk, which must hold that many; its length goes to
 * *prk_len when prk_len is not null. ZYN_HKDF_Expand writes out_len bytes,
 * at most 255 times the digest size (more is refused before anything is
 * written). When a keyed-hash call fails part way, Expand returns null but
 * out may already hold the blocks made before the failure: treat the whole
 * of out as undefined and clear it if it matters. ZYN_HKDF is Extract then
 * Expand, with the PRK kept and cleared inside.
 */
unsigned char *ZYN_HKDF_Extract(ZYN_HANDLE *handle, const EVP_MD *digest, const unsigned char *salt,
                                size_t salt_len, const unsigned char *ikm, size_t ikm_len,
                                unsigned char *prk, uint32_t *prk_len);
unsigned char *ZYN_HKDF_Expand(ZYN_HANDLE *handle, const EVP_MD *digest, const unsigned char *prk,
                               size_t prk_len, const unsigned char *info, size_t info_len,
                               unsigned char *out, uint32_t out_len);
unsigned char *ZYN_HKDF(ZYN_HANDLE *handle, const EVP_MD *digest, const unsigned char *salt,
                        size_t salt_len, const unsigned char *ikm, size_t ikm_len,
                        const unsigned char *info, size_t info_len, unsigned char *out,
                        uint32_t out_len);

/*
 * Install location: the canonical path of this library's file (release with
 * free), and its directory written into dst (at most size - 1 characters).
 */
char *jvopnuvs8_loaded_from8_7_20(void);
int jvopnuvs8_path8_7_20(char *dst, int size);

#ifdef __cplusplus
}
#endif

#include "zyn_ops.h"
#include "exp.h"

#endif /* JVOP_ZYN_H */
