// test_drbg.h - the deterministic random source of the KEM tests.
//
// The tests link their own pq_random_bytes in place of the bridge: it draws
// from the AES-256 CTR DRBG that the NIST PQC known-answer tests use (SP
// 800-90A CTR_DRBG, AES-256, no derivation function), and records each draw.
#ifndef JVOP_TESTS_KYBER_TEST_DRBG_H
#define JVOP_TESTS_KYBER_TEST_DRBG_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_drbg {

// seed (re)initialises the generator from 48 bytes of entropy input and
// forgets the recorded draws.
void seed(const uint8_t entropy[48]);

// generate writes n bytes of the generator's output.
void generate(uint8_t *out, size_t n);

// draws holds every request made through pq_random_bytes since the last
// seed(), with the bytes handed out.
std::vector<std::vector<uint8_t>> &draws();

}  // namespace test_drbg

#endif  // JVOP_TESTS_KYBER_TEST_DRBG_H
