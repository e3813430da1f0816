// nist_drbg.h - the deterministic random source of the post-quantum tests.
//
// The AES-256 CTR_DRBG of NIST SP 800-90A (section 10.2.1: no derivation
// function, no prediction resistance, no reseeding) in the form the NIST PQC
// known-answer files are made with: 48 bytes of entropy, no personalisation,
// one Update after each request. A test binary that links this library gets
// its pq_random_bytes in place of the randomness bridge: every call draws from
// this generator, is counted and recorded, so key generation is reproducible
// and a test can check what was drawn.
#ifndef JVOP_TESTS_COMMON_NIST_DRBG_H
#define JVOP_TESTS_COMMON_NIST_DRBG_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_drbg {

// seed (re)initialises the generator from 48 bytes of entropy input and
// forgets the recorded draws. Until the first call the generator is seeded
// with the bytes 0, 1, ..., 47.
void seed(const uint8_t entropy[48]);

// generate writes n bytes of the generator's output.
void generate(uint8_t *out, size_t n);

// draws holds every request made through pq_random_bytes since the last
// seed(), with the bytes handed out.
std::vector<std::vector<uint8_t>> &draws();

// random_calls returns how often pq_random_bytes has been called since the
// program started (seed() does not reset it).
uint64_t random_calls();

}  // namespace test_drbg

#endif  // JVOP_TESTS_COMMON_NIST_DRBG_H
