"""The C declarations the package calls, copied from the public headers.

Only what the package uses is declared (include/jvop/zyn.h, zyn_types.h,
zyn_ops.h with zyn_slots.def, exp.h, and libargon2's declarations for the
Argon2 rows of the extension table). cffi works in ABI mode: the library is
opened with dlopen and called through these declarations, so nothing is
compiled at install time. A declaration that disagrees with the headers is
caught by the tests, which compare results with the C tool.
"""

import cffi

CDEF = """
typedef struct zyn_status_st {
  int32_t major_code;
  int32_t minor_code;
  char description[256];
  int32_t aux_code;
} ZYN_STATUS;

typedef struct zyn_handle_st ZYN_HANDLE;
typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct hmac_ctx_st HMAC_CTX;
typedef struct zyn_aes_gcm_ctx_st AES_GCM_CTX;
typedef void (*ZYN_md_fn)(const EVP_MD *md, const char *from, const char *to,
                          void *arg);

ZYN_HANDLE *ZYN_Init(ZYN_STATUS *status, const char *install_dir);
int32_t ZYN_Attach(ZYN_HANDLE *handle, ZYN_STATUS *status);
int32_t ZYN_Cleanup(ZYN_HANDLE *handle, ZYN_STATUS *status);
int32_t ZYN_GetStatus(ZYN_HANDLE *handle, ZYN_STATUS *status);
int32_t ZYN_SelfTest(ZYN_HANDLE *handle, ZYN_STATUS *status);
int32_t ZYN_SetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id,
                     const void *value);
int32_t ZYN_GetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id,
                     void *buffer, int32_t length);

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

const char *ZYN_OBJ_nid2sn(ZYN_HANDLE *handle, int n);
const EVP_MD *ZYN_EVP_get_digestbyname(ZYN_HANDLE *handle, const char *name);
EVP_MD_CTX *ZYN_EVP_MD_CTX_new(ZYN_HANDLE *handle);
int ZYN_EVP_MD_CTX_free(ZYN_HANDLE *handle, EVP_MD_CTX *ctx);
int ZYN_EVP_MD_CTX_copy(ZYN_HANDLE *handle, EVP_MD_CTX *out, const EVP_MD_CTX *in);
int ZYN_EVP_MD_type(ZYN_HANDLE *handle, const EVP_MD *md);
int ZYN_EVP_MD_size(ZYN_HANDLE *handle, const EVP_MD *md);
int ZYN_EVP_MD_block_size(ZYN_HANDLE *handle, const EVP_MD *md);
int ZYN_EVP_DigestInit(ZYN_HANDLE *handle, EVP_MD_CTX *ctx, const EVP_MD *type);
int ZYN_EVP_DigestUpdate(ZYN_HANDLE *handle, EVP_MD_CTX *ctx, const void *d, size_t cnt);
int ZYN_EVP_DigestFinal(ZYN_HANDLE *handle, EVP_MD_CTX *ctx, unsigned char *md,
                        unsigned int *s);
void ZYN_EVP_MD_do_all_sorted(ZYN_HANDLE *handle, ZYN_md_fn fn, void *arg);

int ZYN_RAND_bytes(ZYN_HANDLE *handle, unsigned char *buf, int num);

unsigned long ZYN_ERR_get_error(ZYN_HANDLE *handle);
void ZYN_ERR_error_string_n(ZYN_HANDLE *handle, unsigned long e, char *buf, size_t len);
void ZYN_ERR_clear_error(ZYN_HANDLE *handle);

HMAC_CTX *ZYN_HMAC_CTX_new(ZYN_HANDLE *handle);
void ZYN_HMAC_CTX_free(ZYN_HANDLE *handle, HMAC_CTX *ctx);
int ZYN_HMAC_Init(ZYN_HANDLE *handle, HMAC_CTX *ctx, const void *key, int len,
                  const EVP_MD *md);
int ZYN_HMAC_Update(ZYN_HANDLE *handle, HMAC_CTX *ctx, const unsigned char *data,
                    size_t len);
int ZYN_HMAC_Final(ZYN_HANDLE *handle, HMAC_CTX *ctx, unsigned char *md,
                   unsigned int *len);

AES_GCM_CTX *ZYN_AES_GCM_CTX_new(ZYN_HANDLE *handle);
void ZYN_AES_GCM_CTX_free(ZYN_HANDLE *handle, AES_GCM_CTX *ctx);
int ZYN_AES_GCM_Init(ZYN_HANDLE *handle, AES_GCM_CTX *ctx, const unsigned char *key,
                     int keylen, const unsigned char *iv, int ivlen);
int ZYN_AES_GCM_EncryptUpdate(ZYN_HANDLE *handle, AES_GCM_CTX *ctx,
                              const unsigned char *aad, int aadlen,
                              const unsigned char *in, int inlen,
                              unsigned char *out, int *outlen);
int ZYN_AES_GCM_DecryptUpdate(ZYN_HANDLE *handle, AES_GCM_CTX *ctx,
                              const unsigned char *aad, int aadlen,
                              const unsigned char *in, int inlen,
                              unsigned char *out, int *outlen);
int ZYN_AES_GCM_EncryptFinal(ZYN_HANDLE *handle, AES_GCM_CTX *ctx,
                             unsigned char *out, int *outlen, unsigned char *tag);
int ZYN_AES_GCM_DecryptFinal(ZYN_HANDLE *handle, AES_GCM_CTX *ctx,
                             unsigned char *out, int *outlen,
                             const unsigned char *tag, int taglen);

typedef struct exp_entry {
  const char *name;
  void *function;
} exp_entry;
const exp_entry *jvop_exp_init(void);

typedef int32_t (*jvop_kem_keypair_fn)(uint8_t *pk, uint8_t *sk, uint32_t k);
typedef int32_t (*jvop_kem_enc_fn)(uint8_t *ct, uint8_t *ss, const uint8_t *pk,
                                   uint32_t k);
typedef int32_t (*jvop_kem_dec_fn)(uint8_t *ss, const uint8_t *ct,
                                   const uint8_t *sk, uint32_t k);
typedef int32_t (*jvop_sign_keypair_fn)(uint8_t *pk, uint8_t *sk,
                                        uint32_t mode);
typedef int32_t (*jvop_sign_fn)(uint8_t *sm, uint64_t *smlen, const uint8_t *m,
                                uint64_t mlen, const uint8_t *sk,
                                uint32_t mode);
typedef int32_t (*jvop_sign_open_fn)(uint8_t *m, uint64_t *mlen,
                                     const uint8_t *sm, uint64_t smlen,
                                     const uint8_t *pk, uint32_t mode);
typedef uint32_t (*jvop_dil_size_fn)(int32_t mode);

typedef enum Argon2_type { Argon2_d = 0, Argon2_i = 1, Argon2_id = 2 } argon2_type;
typedef int (*jvop_argon2_hash_fn)(const uint32_t t_cost, const uint32_t m_cost,
                                   const uint32_t parallelism, const void *pwd,
                                   const size_t pwdlen, const void *salt,
                                   const size_t saltlen, void *hash,
                                   const size_t hashlen, char *encoded,
                                   const size_t encodedlen, argon2_type type,
                                   const uint32_t version);
typedef int (*jvop_argon2_verify_fn)(const char *encoded, const void *pwd,
                                     const size_t pwdlen, argon2_type type);
typedef const char *(*jvop_argon2_error_message_fn)(int error_code);
typedef size_t (*jvop_argon2_encodedlen_fn)(uint32_t t_cost, uint32_t m_cost,
                                            uint32_t parallelism, uint32_t saltlen,
                                            uint32_t hashlen, argon2_type type);
"""

ffi = cffi.FFI()
ffi.cdef(CDEF)
