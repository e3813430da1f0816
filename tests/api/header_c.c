/* header_c.c - the public header compiles as C11 in one translation unit with
 * the toolkit's own headers, which declare the same types under the same
 * struct tags (toolkit headers first here, last in header_cxx.cc). */
#include <openssl/cmac.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "jvop/zyn.h"

int jvop_header_c_compiles(void);

int jvop_header_c_compiles(void) {
  /* A toolkit object passes where the header asks for its type. */
  EVP_MD_CTX *ctx = NULL;
  const EVP_MD *md = NULL;
  return ZYN_EVP_DigestInit(NULL, ctx, md) == ZYN_NO_LIBRARY;
}
