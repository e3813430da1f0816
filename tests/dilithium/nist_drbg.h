// nist_drbg.h - the deterministic random source of the Dilithium tests.
//
// The AES-256 CTR_DRBG of NIST SP 800-90A (no derivation function, no
// prediction resistance) in the form the post-quantum known-answer files are
// made with: 48 bytes of entropy, no personalisation, one Update after each
// request. The test binaries define pq_random_bytes over it, so key
// generation is reproducible; random_calls() counts those calls.
#ifndef JVOP_TESTS_DILITHIUM_NIST_DRBG_H
#define JVOP_TESTS_DILITHIUM_NIST_DRBG_H

#include <cstdint>

namespace dilithium_test {

// drbg_init (re)seeds the generator with 48 bytes of entropy. Until the first
// call the generator is seeded with the bytes 0, 1, ..., 47.
void drbg_init(const uint8_t entropy[48]);

// drbg_bytes writes len bytes of output.
void drbg_bytes(uint8_t *out, uint64_t len);

// random_calls returns how often pq_random_bytes has been called.
uint64_t random_calls();

}  // namespace dilithium_test

#endif  // JVOP_TESTS_DILITHIUM_NIST_DRBG_H
