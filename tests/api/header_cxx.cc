// header_cxx.cc - the public header compiles as C++ in one translation unit
// with the toolkit's own headers (public header first here, last in
// header_c.c).
#include "jvop/zyn.h"

#include <openssl/cmac.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <type_traits>

static_assert(std::is_same_v<decltype(ZYN_EVP_MD_CTX_new(nullptr)), EVP_MD_CTX *>);
static_assert(std::is_same_v<decltype(ZYN_HMAC_CTX_new(nullptr)), HMAC_CTX *>);

extern "C" int jvop_header_c_compiles(void);
extern "C" int jvop_header_c99_compiles(void);

int main() { return jvop_header_c_compiles() == 1 && jvop_header_c99_compiles() == 1 ? 0 : 1; }
