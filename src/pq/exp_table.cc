// exp_table.cc - the extension table: the algorithms this library carries
// itself (Kyber, Dilithium, Argon2 from libargon2), reached by name.
//
// The table is one array in the library's read-only data. It is filled by the
// static linker and the dynamic loader's relocations, so jvop_exp_init has
// nothing to do but return its address: no allocation, no initialisation, no
// trace, and the same pointer on every call and every thread.
#include <argon2.h>

#include <type_traits>

#include "common/export.h"
#include "jvop/exp.h"
#include "pq/dilithium/api.h"
#include "pq/kyber/kem.h"

namespace {

// The host casts each pointer to the signature documented in exp.h; these
// checks make a drift between the implementations and that header a compile
// error instead of a wrong call at run time.
static_assert(std::is_same_v<decltype(&crypto_kem_keypair), jvop_kem_keypair_fn>);
static_assert(std::is_same_v<decltype(&crypto_kem_enc), jvop_kem_enc_fn>);
static_assert(std::is_same_v<decltype(&crypto_kem_dec), jvop_kem_dec_fn>);
static_assert(std::is_same_v<decltype(&dilithium::crypto_sign_keypair), jvop_sign_keypair_fn>);
static_assert(std::is_same_v<decltype(&dilithium::crypto_sign), jvop_sign_fn>);
static_assert(std::is_same_v<decltype(&dilithium::crypto_sign_open), jvop_sign_open_fn>);
static_assert(std::is_same_v<decltype(&dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES), jvop_dil_size_fn>);
static_assert(std::is_same_v<decltype(&dilithium::to_DIL_CRYPTO_SECRETKEYBYTES), jvop_dil_size_fn>);
static_assert(std::is_same_v<decltype(&dilithium::to_DIL_CRYPTO_BYTES), jvop_dil_size_fn>);
static_assert(std::is_same_v<decltype(&dilithium::to_BETA), jvop_dil_size_fn>);
static_assert(std::is_same_v<decltype(&dilithium::to_OMEGA), jvop_dil_size_fn>);

// kTable lists the 15 functions in their fixed order (hosts may rely on the
// positions), then the end marker. The casts are address constants, so the
// array is constant-initialised (it lives in .data.rel.ro, no constructor).
#define JVOP_ENTRY(fn) reinterpret_cast<void *>(&fn)
const exp_entry kTable[16] = {
    {"crypto_kem_keypair", JVOP_ENTRY(crypto_kem_keypair)},
    {"crypto_kem_enc", JVOP_ENTRY(crypto_kem_enc)},
    {"crypto_kem_dec", JVOP_ENTRY(crypto_kem_dec)},
    {"crypto_sign_keypair", JVOP_ENTRY(dilithium::crypto_sign_keypair)},
    {"crypto_sign", JVOP_ENTRY(dilithium::crypto_sign)},
    {"crypto_sign_open", JVOP_ENTRY(dilithium::crypto_sign_open)},
    {"to_DIL_CRYPTO_PUBLICKEYBYTES", JVOP_ENTRY(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES)},
    {"to_DIL_CRYPTO_SECRETKEYBYTES", JVOP_ENTRY(dilithium::to_DIL_CRYPTO_SECRETKEYBYTES)},
    {"to_DIL_CRYPTO_BYTES", JVOP_ENTRY(dilithium::to_DIL_CRYPTO_BYTES)},
    {"to_BETA", JVOP_ENTRY(dilithium::to_BETA)},
    {"to_OMEGA", JVOP_ENTRY(dilithium::to_OMEGA)},
    {"argon2_hash", JVOP_ENTRY(argon2_hash)},
    {"argon2_verify", JVOP_ENTRY(argon2_verify)},
    {"argon2_error_message", JVOP_ENTRY(argon2_error_message)},
    {"argon2_encodedlen", JVOP_ENTRY(argon2_encodedlen)},
    {nullptr, nullptr},
};
#undef JVOP_ENTRY

}  // namespace

extern "C" JVOP_EXPORT const exp_entry *jvop_exp_init(void) { return kTable; }
