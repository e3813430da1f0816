/*
 * host.c - a minimal host of libjvop8nuvs.
 *
 * The calling order of every host: ZYN_Init, ZYN_Attach, operations on the
 * handle, ZYN_Cleanup. The library's own algorithms (Kyber, Dilithium,
 * Argon2) need no handle: they are looked up by name in the extension table.
 */
#include <stdio.h>
#include <string.h>

#include <jvop/zyn.h>

/* lookup returns the function of the table row with this exact name. */
static void *lookup(const char *name) {
  const exp_entry *e;
  for (e = jvop_exp_init(); e->name != NULL; ++e) {
    if (strcmp(e->name, name) == 0) return e->function;
  }
  return NULL;
}

static int digest_demo(void) {
  ZYN_STATUS status;
  ZYN_HANDLE *h = ZYN_Init(&status, NULL); /* NULL: core libraries beside the shim */
  const EVP_MD *md;
  EVP_MD_CTX *ctx;
  unsigned char out[64];
  unsigned int len = 0, i;
  int32_t rc;
  int ok;

  if (h == NULL) {
    fprintf(stderr, "ZYN_Init failed: %s\n", status.description);
    return 1;
  }
  rc = ZYN_Attach(h, &status);
  if (rc != 0 && rc != 1) {
    fprintf(stderr, "ZYN_Attach failed (%d): %s\n", (int)rc, status.description);
    ZYN_Cleanup(h, &status);
    return 1;
  }
  md = ZYN_EVP_get_digestbyname(h, "SHA256");
  ctx = ZYN_EVP_MD_CTX_new(h);
  ok = md != NULL && ctx != NULL && ZYN_EVP_DigestInit(h, ctx, md) == 1 &&
       ZYN_EVP_DigestUpdate(h, ctx, "abc", 3) == 1 && ZYN_EVP_DigestFinal(h, ctx, out, &len) == 1;
  ZYN_EVP_MD_CTX_free(h, ctx);
  ZYN_Cleanup(h, &status);
  if (!ok) {
    fprintf(stderr, "SHA-256 failed\n");
    return 1;
  }
  printf("SHA-256(\"abc\") = ");
  for (i = 0; i < len; ++i) printf("%02x", out[i]);
  printf("\n");
  return 0;
}

static int kyber_demo(void) {
  jvop_kem_keypair_fn keypair;
  jvop_kem_enc_fn enc;
  jvop_kem_dec_fn dec;
  void *p;
  unsigned char pk[1088], sk[2400], ct[1152], ss1[32], ss2[32];

  /* Object and function pointers are converted by copying the bytes, the
   * way POSIX documents it for dlsym. */
  p = lookup("crypto_kem_keypair");
  memcpy(&keypair, &p, sizeof p);
  p = lookup("crypto_kem_enc");
  memcpy(&enc, &p, sizeof p);
  p = lookup("crypto_kem_dec");
  memcpy(&dec, &p, sizeof p);
  if (keypair == NULL || enc == NULL || dec == NULL) {
    fprintf(stderr, "extension table incomplete\n");
    return 1;
  }
  if (keypair(pk, sk, 3) != 0 || enc(ct, ss1, pk, 3) != 0 || dec(ss2, ct, sk, 3) != 0 ||
      memcmp(ss1, ss2, sizeof ss1) != 0) {
    fprintf(stderr, "Kyber round trip failed\n");
    return 1;
  }
  printf("Kyber k=3: shared secrets agree\n");
  return 0;
}

int main(void) {
  if (digest_demo() != 0) return 1;
  if (kyber_demo() != 0) return 1;
  return 0;
}
