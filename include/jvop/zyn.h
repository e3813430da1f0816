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
  int32_t aux_code;   /* written by the core libraries */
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
#define ZYN_VALUE_ACTIVE_LIBS 52       /* int32_t: bit 1 primary, bit 2 secondary */

/* Results of ZYN_MemCheck_start / ZYN_MemCheck_stop and slot-0-only calls. */
#define ZYN_NOT_OFFERED (-3)
#define ZYN_NO_LIBRARY (-2)

/* ZYN_Init returns a new handle with both library slots empty, or null. At
 * most 255 characters of install_dir are kept; null means "find the core
 * libraries next to this library". */
ZYN_HANDLE *ZYN_Init(ZYN_STATUS *status, const char *install_dir);

/* ZYN_Attach loads and attaches one core library into the handle. */
int32_t ZYN_Attach(ZYN_HANDLE *handle, ZYN_STATUS *status);

/* ZYN_Cleanup releases the handle's library and frees the handle; 1 on
 * success. A null handle is allowed. */
int32_t ZYN_Cleanup(ZYN_HANDLE *handle, ZYN_STATUS *status);

int32_t ZYN_GetStatus(ZYN_HANDLE *handle, ZYN_STATUS *status);
int32_t ZYN_SelfTest(ZYN_HANDLE *handle, ZYN_STATUS *status);

/* ZYN_GenerateRandomSeed fills buffer with count bytes from the attached
 * library's seed source; status is cleared to zero bytes first. */
void ZYN_GenerateRandomSeed(ZYN_HANDLE *handle, ZYN_STATUS *status,
                            int32_t count, unsigned char *buffer);

int32_t ZYN_MemCheck_start(void);
int32_t ZYN_MemCheck_stop(void);

int32_t ZYN_SetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id,
                     const void *value);
int32_t ZYN_GetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id,
                     void *buffer, int32_t length);

/*
 * HKDF of RFC 5869 over the handle's keyed-hash operations. digest is a
 * digest object of the attached library (ZYN_EVP_get_digestbyname); digests
 * whose size is not 1 ... 64 bytes are refused, and so are salt and PRK
 * lengths above INT_MAX (the keyed-hash key length is an int). Each returns
 * its output buffer on success and null on failure.
 */
unsigned char *ZYN_HKDF_Extract(ZYN_HANDLE *handle, const EVP_MD *digest,
                                const unsigned char *salt, size_t salt_len,
                                const unsigned char *ikm, size_t ikm_len,
                                unsigned char *prk, uint32_t *prk_len);
unsigned char *ZYN_HKDF_Expand(ZYN_HANDLE *handle, const EVP_MD *digest,
                               const unsigned char *prk, size_t prk_len,
                               const unsigned char *info, size_t info_len,
                               unsigned char *out, uint32_t out_len);
unsigned char *ZYN_HKDF(ZYN_HANDLE *handle, const EVP_MD *digest,
                        const unsigned char *salt, size_t salt_len,
                        const unsigned char *ikm, size_t ikm_len,
                        const unsigned char *info, size_t info_len,
                        unsigned char *out, uint32_t out_len);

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
