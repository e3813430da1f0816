// kyber_arith_test.cc - the polynomial arithmetic modulo 7681 against
// independent computations: direct evaluation for the transform, schoolbook
// products, bit streams built bit by bit, and a plain re-reading of the
// SHAKE128 stream for the matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bit_stream.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/cbd.h"
#include "pq/kyber/indcpa.h"
#include "pq/kyber/ntt.h"
#include "pq/kyber/poly.h"
#include "pq/kyber/polyvec.h"
#include "pq/kyber/reduce.h"

namespace {

// Two constants carry all the tests here: q is the modulus, and g = 62 has g^256 = -1 modulo q, so
// the odd powers of g are the 256 roots of X^256 + 1 at which the transform evaluates.
constexpr uint32_t q = kKyberQ;
constexpr uint32_t g = 62;

// Square and multiply, lowest exponent bit first. Both factors stay below q, so a product stays
// below 2^26 and cannot overflow; e = 0 gives 1. For example pow_mod(2, 18) is 262144 mod 7681 =
// 990.
uint32_t pow_mod(uint32_t b, uint32_t e) {
  uint64_t r = 1, x = b % q;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = r * x % q;
    x = x * x % q;
  }
  return static_cast<uint32_t>(r);
}

// Mirrors the low eight bits, so 1 becomes 128 and 3 becomes 192; higher bits of i are ignored.
uint32_t brv8(uint32_t i) {
  uint32_t r = 0;
  for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
  return r;
}

// The bound is exclusive and may go up to 65536, the most the 16-bit cast can hold. Tests raise it
// above q to feed in representatives that are not reduced.
kyber_poly random_poly(std::mt19937 &rng, uint32_t bound = q) {
  kyber_poly p;
  for (auto &c : p.coeffs) c = static_cast<uint16_t>(rng() % bound);
  return p;
}

// Schoolbook product in Z_q[X]/(X^256 + 1).
std::vector<uint32_t> negacyclic(const kyber_poly &a, const kyber_poly &b) {
  // Signed 64-bit sums need no reduction on the way: 256 products of 16-bit values stay below 2^40
  // in magnitude.
  std::vector<int64_t> acc(256, 0);
  for (unsigned i = 0; i < 256; ++i) {
    for (unsigned j = 0; j < 256; ++j) {
      const int64_t t = int64_t{a.coeffs[i]} * b.coeffs[j];
      if (i + j < 256) {
        acc[i + j] += t;
      } else {
        // X^256 equals -1 here, so a term past degree 255 wraps round with its sign flipped: X^255
        // times X is subtracted at index 0.
        acc[i + j - 256] -= t;
      }
    }
  }
  std::vector<uint32_t> r(256);
  // The remainder of a negative sum is zero or negative, hence the added q and the second
  // reduction: -1 becomes 7680.
  for (unsigned i = 0; i < 256; ++i) r[i] = static_cast<uint32_t>(((acc[i] % q) + q) % q);
  return r;
}

// Brings a polynomial to canonical values, because the arithmetic under test may return any
// representative of a residue and only the residue can be compared.
std::vector<uint32_t> mod_q(const kyber_poly &p) {
  std::vector<uint32_t> r(256);
  for (unsigned i = 0; i < 256; ++i) r[i] = p.coeffs[i] % q;
  return r;
}

// Bit-stream access, one bit at a time: field i of width w at stream bit w*i.
uint32_t get_bits(const uint8_t *buf, unsigned w, unsigned i) {
  // The helper takes the index before the width, the reverse of this wrapper's order.
  return test_common::stream_field(buf, i, w);
}
void put_bits(uint8_t *buf, unsigned w, unsigned i, uint32_t v) {
  test_common::set_stream_field(buf, i, w, v);
}

// The two reductions promise different things: Barrett gives a congruent value of at most 11768
// (65535 less 7q), freeze the canonical one below q. All 65536 inputs are tried, so no edge can be
// missed.
TEST(KyberReduce, BarrettAndFreezeOverEverySixteenBitInput) {
  for (uint32_t a = 0; a < 65536; ++a) {
    const uint16_t b = kyber_barrett_reduce(static_cast<uint16_t>(a));
    ASSERT_LE(b, 11768u) << a;
    ASSERT_EQ(a % q, b % q) << a;
    const uint16_t f = kyber_freeze(static_cast<uint16_t>(a));
    ASSERT_LT(f, q) << a;
    ASSERT_EQ(a % q, f) << a;
  }
}

TEST(KyberReduce, MontgomeryBelowTwoToThe31) {
  // q is prime, so raising to q - 2 inverts. The reduction divides by 2^18, and the check below
  // multiplies by this inverse to match.
  const uint32_t r_inv = pow_mod(pow_mod(2, 18), q - 2);  // 2^-18 mod q
  std::mt19937 rng(1);
  // Edge inputs up to the largest allowed, 2^31 - 1, and the product of the largest canonical
  // value with the largest 16-bit one. The shift below keeps the random inputs under 2^31 too.
  std::vector<uint32_t> inputs = {0, 1, q, (1u << 31) - 1, (1u << 30), 7680u * 65535u};
  for (int i = 0; i < 100000; ++i) inputs.push_back(rng() >> 1);
  for (uint32_t a : inputs) {
    const uint16_t m = kyber_montgomery_reduce(a);
    ASSERT_LT(m, 1u << 14) << a;
    ASSERT_EQ(uint64_t{a} % q * r_inv % q, m % q) << a;
  }
}

// Output i of the transform is the evaluation at g^(2 brv8(i) + 1).
TEST(KyberNtt, EvaluatesAtOddPowersInBitReversedOrder) {
  // The polynomial X evaluates to the root itself, so this input exposes the output order
  // directly: output 0 is 62, and output 1 is g^257 = -62, that is 7619.
  kyber_poly x{};
  x.coeffs[1] = 1;
  kyber_ntt(x.coeffs);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(pow_mod(g, 2 * brv8(i) + 1), x.coeffs[i] % q) << i;
  }
  std::mt19937 rng(2);
  kyber_poly p = random_poly(rng);
  // The transform works in place, so the direct evaluation needs a copy of the input.
  const kyber_poly in = p;
  kyber_ntt(p.coeffs);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t root = pow_mod(g, 2 * brv8(i) + 1);
    uint64_t sum = 0, power = 1;
    for (uint32_t j = 0; j < 256; ++j) {
      sum = (sum + in.coeffs[j] * power) % q;
      power = power * root % q;
    }
    ASSERT_EQ(sum, p.coeffs[i] % q) << i;
  }
}

// Forward then inverse must return the same residues, with no leftover factor of 256 or 2^18, and
// coefficients again below 2^14, the bound on the inputs.
TEST(KyberNtt, InverseUndoesForward) {
  std::mt19937 rng(3);
  std::vector<kyber_poly> inputs;
  for (int i = 0; i < 20; ++i) inputs.push_back(random_poly(rng));
  inputs.push_back(random_poly(rng, 1u << 14));  // the largest inputs allowed
  kyber_poly top;
  for (auto &c : top.coeffs) c = (1u << 14) - 1;
  inputs.push_back(top);
  for (const kyber_poly &in : inputs) {
    kyber_poly p = in;
    kyber_ntt(p.coeffs);
    kyber_invntt(p.coeffs);
    for (unsigned j = 0; j < 256; ++j) {
      ASSERT_LT(p.coeffs[j], 1u << 14);
      ASSERT_EQ(in.coeffs[j] % q, p.coeffs[j] % q) << j;
    }
  }
}

// Inner products in the transform domain against sums of schoolbook
// negacyclic products, for every rank.
TEST(KyberNtt, PointwiseAccumulateIsNegacyclicInnerProduct) {
  std::mt19937 rng(4);
  for (uint32_t k = 1; k <= 4; ++k) {
    kyber_polyvec a{}, b{};
    std::vector<uint32_t> expect(256, 0);
    for (uint32_t i = 0; i < k; ++i) {
      // Noise-sized and full-range operands, as in the scheme.
      a.vec[i] = random_poly(rng);
      // Values from q - 5 to q + 5 stand for noise of -5 to 5, kept non-negative by the offset q.
      for (auto &c : b.vec[i].coeffs) c = static_cast<uint16_t>(q - 5 + rng() % 11);
      const std::vector<uint32_t> prod = negacyclic(a.vec[i], b.vec[i]);
      for (unsigned j = 0; j < 256; ++j) expect[j] = (expect[j] + prod[j]) % q;
    }
    // The expected products are taken before this point, since the transforms overwrite a and b.
    kyber_polyvec_ntt(&a, k);
    kyber_polyvec_ntt(&b, k);
    kyber_poly r;
    kyber_polyvec_pointwise_acc(&r, &a, &b, k);
    // This bound keeps the accumulated result below 2^14, the input range the round-trip test uses
    // for the transforms.
    for (unsigned j = 0; j < 256; ++j) ASSERT_LE(r.coeffs[j], 11768u);
    kyber_invntt(r.coeffs);
    EXPECT_EQ(expect, mod_q(r)) << "k " << k;
  }
}

TEST(KyberPoly, AddAndSubAreModular) {
  std::mt19937 rng(5);
  const kyber_poly a = random_poly(rng, 1u << 14), b = random_poly(rng, 1u << 14);
  kyber_poly s, d;
  kyber_poly_add(&s, &a, &b);
  kyber_poly_sub(&d, &a, &b);
  for (unsigned j = 0; j < 256; ++j) {
    EXPECT_EQ((a.coeffs[j] + b.coeffs[j]) % q, s.coeffs[j] % q);
    // 3q = 23043 exceeds any b below 2^14, so the unsigned difference cannot go negative; 2q =
    // 15362 would not be enough.
    EXPECT_EQ((a.coeffs[j] + 3 * q - b.coeffs[j]) % q, d.coeffs[j] % q);
  }
  kyber_poly r = a;
  kyber_poly_add(&r, &r, &b);  // output aliasing an input
  // Compares bytes, not residues: aliasing must not even change which representative comes out.
  EXPECT_EQ(0, std::memcmp(&r, &s, sizeof r));
}

// Every 3-bit and every 11-bit value survives decompress then compress, the
// fields sit where the bit stream puts them, and q - 1 wraps to 0.
TEST(KyberEncoding, CompressionRoundTripsEveryValue) {
  uint8_t c3[96] = {0};
  for (unsigned i = 0; i < 256; ++i) put_bits(c3, 3, i, i % 8);
  kyber_poly p;
  kyber_poly_decompress(&p, c3);
  // Decompression is v * q / 8 rounded to nearest, with 4 as the half: 1 gives 960 and 7 gives
  // 6721.
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(((i % 8) * q + 4) >> 3, p.coeffs[i]) << i;
  uint8_t back3[96];
  kyber_poly_compress(back3, &p);
  EXPECT_EQ(0, std::memcmp(c3, back3, sizeof c3));

  // One rank-4 vector has 1024 coefficients, so two passes are needed to cover all 2048 values of
  // 11 bits.
  for (unsigned half = 0; half < 2; ++half) {
    uint8_t c11[4 * 352] = {0};
    for (unsigned i = 0; i < 1024; ++i) put_bits(c11, 11, i, 1024 * half + i);
    kyber_polyvec v;
    kyber_polyvec_decompress(&v, c11, 4);
    for (unsigned i = 0; i < 1024; ++i) {
      EXPECT_EQ(((1024 * half + i) * q + 1024) >> 11, v.vec[i / 256].coeffs[i % 256]) << i;
    }
    uint8_t back11[4 * 352];
    kyber_polyvec_compress(back11, &v, 4);
    EXPECT_EQ(0, std::memcmp(c11, back11, sizeof c11)) << half;
  }

  kyber_poly wrap;
  for (unsigned i = 0; i < 256; ++i) {
    // Odd positions hold q - 1 and even ones 2q - 1, the same residue unreduced. It scales to just
    // under 8 (or 2048), rounds up to that, and must wrap to 0 in the field.
    wrap.coeffs[i] = static_cast<uint16_t>(i % 2 ? q - 1 : 2 * q - 1);
  }
  kyber_poly_compress(back3, &wrap);
  uint8_t b11[352];
  kyber_poly_compress11(b11, &wrap);
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_EQ(0u, get_bits(back3, 3, i));
    EXPECT_EQ(0u, get_bits(b11, 11, i));
  }
}

// Compression rounds to the nearest of 2^w steps around the circle; its
// error after decompression is at most about q / 2^(w+1).
TEST(KyberEncoding, CompressionErrorIsBounded) {
  for (uint32_t x = 0; x < q; ++x) {
    kyber_poly p{};
    p.coeffs[0] = static_cast<uint16_t>(x);
    uint8_t c3[96], c11[352];
    kyber_poly_compress(c3, &p);
    kyber_poly_compress11(c11, &p);
    kyber_poly d3, d11;
    kyber_poly_decompress(&d3, c3);
    kyber_poly_decompress11(&d11, c11);
    // Distance around the circle modulo q, the shorter way: 7680 and 0 are 1 apart, not 7680.
    const auto dist = [](uint32_t a, uint32_t b) {
      const uint32_t d = (a + q - b) % q;
      return d < q - d ? d : q - d;
    };
    // The bounds are q/16 and q/4096 rounded up, 481 for three bits and 2 for eleven.
    ASSERT_LE(dist(x, d3.coeffs[0]), (q + 15) / 16) << x;
    ASSERT_LE(dist(x, d11.coeffs[0]), (q + 4095) / 4096) << x;
  }
}

TEST(KyberEncoding, SerialisationIsThirteenBitsOfTheCanonicalValue) {
  std::mt19937 rng(6);
  kyber_polyvec v;
  // Coefficients span all 16 bits, so serialising has to reduce them first; reading back yields
  // the canonical value, not the original one.
  for (auto &p : v.vec) p = random_poly(rng, 65536);
  uint8_t bytes[4 * 416];
  kyber_polyvec_tobytes(bytes, &v, 4);
  for (unsigned i = 0; i < 1024; ++i) {
    ASSERT_EQ(v.vec[i / 256].coeffs[i % 256] % q, get_bits(bytes, 13, i)) << i;
  }
  kyber_polyvec back;
  kyber_polyvec_frombytes(&back, bytes, 4);
  for (unsigned i = 0; i < 1024; ++i) {
    ASSERT_EQ(v.vec[i / 256].coeffs[i % 256] % q, back.vec[i / 256].coeffs[i % 256]) << i;
  }
  // Fields of q or more are taken as they stand.
  uint8_t raw[416] = {0};
  put_bits(raw, 13, 0, 8191);
  put_bits(raw, 13, 255, q);
  kyber_poly p;
  kyber_poly_frombytes(&p, raw);
  EXPECT_EQ(8191, p.coeffs[0]);
  EXPECT_EQ(q, p.coeffs[255]);
  // Field 1 follows thirteen set bits and must stay 0, which shows that no bit leaks over from its
  // neighbour.
  EXPECT_EQ(0, p.coeffs[1]);
}

TEST(KyberEncoding, MessageRoundTripAndDecodingMargin) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 50; ++iter) {
    uint8_t m[32];
    for (auto &b : m) b = static_cast<uint8_t>(rng());
    kyber_poly p;
    kyber_poly_frommsg(&p, m);
    for (unsigned i = 0; i < 256; ++i) {
      // A set bit is encoded as (q + 1) / 2 = 3841, a clear one as 0.
      ASSERT_EQ((m[i / 8] >> (i % 8)) & 1 ? 3841u : 0u, p.coeffs[i]);
      // Decoding tolerates any error below q / 4 in either direction, and
      // any representative below 2^16.
      const uint32_t err = rng() % 1920;
      const uint32_t shifted = (rng() & 1) ? p.coeffs[i] + err : p.coeffs[i] + q - err;
      // The largest sum is 3841 + q + 5q = 49927, so the cast loses nothing.
      p.coeffs[i] = static_cast<uint16_t>(shifted + q * (rng() % 6));
    }
    uint8_t back[32];
    kyber_poly_tomsg(back, &p);
    ASSERT_EQ(0, std::memcmp(m, back, 32));
  }
}

// Centred binomial noise against a bit-by-bit count of the stream.
TEST(KyberNoise, CbdCountsBitsOfEachField) {
  std::mt19937 rng(8);
  for (uint32_t eta = 3; eta <= 5; ++eta) {
    std::vector<uint8_t> buf(64 * eta);
    for (auto &b : buf) b = static_cast<uint8_t>(rng());
    kyber_poly r;
    kyber_cbd(&r, buf.data(), eta);
    for (unsigned i = 0; i < 256; ++i) {
      // Each coefficient uses 2 * eta bits: the ones in the low half minus those in the high half,
      // plus q. With eta 3, field 001011 has two low and one high, giving 7682.
      const uint32_t field = get_bits(buf.data(), 2 * eta, i);
      const int a = __builtin_popcount(field & ((1u << eta) - 1));
      const int b = __builtin_popcount(field >> eta);
      ASSERT_EQ(static_cast<uint32_t>(a - b + static_cast<int>(q)), r.coeffs[i])
          << "eta " << eta << " i " << i;
    }
  }
}

TEST(KyberNoise, GetnoiseReadsSeedNonceStreamOfItsRank) {
  uint8_t seed[32];
  for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(3 * i + 1);
  for (uint32_t k = 2; k <= 4; ++k) {
    // Rank 2 uses eta 5, rank 3 eta 4 and rank 4 eta 3.
    const uint32_t eta = 7 - k;
    for (uint8_t nonce : {uint8_t{0}, uint8_t{7}, uint8_t{255}}) {
      // The SHAKE256 input is the 32-byte seed followed by the nonce byte, and its output is
      // exactly the 64 * eta bytes that the noise sampler consumes.
      uint8_t ext[33];
      std::memcpy(ext, seed, 32);
      ext[32] = nonce;
      std::vector<uint8_t> stream(64 * eta);
      shake256(stream.data(), stream.size(), ext, sizeof ext);
      kyber_poly expect, got;
      kyber_cbd(&expect, stream.data(), eta);
      kyber_poly_getnoise(&got, seed, nonce, *kyber_params_for(k));
      ASSERT_EQ(0, std::memcmp(&expect, &got, sizeof got)) << "k " << k;
      for (uint16_t c : got.coeffs) {
        ASSERT_GE(c, q - eta);
        ASSERT_LE(c, q + eta);
      }
    }
  }
}

// Reference sampler: the entry's own SHAKE128 stream read two bytes at a time.
// It also reports whether the candidates 7680 and 7681 were met.
void reference_entry(uint16_t out[256], const uint8_t seed[32], uint8_t x, uint8_t y,
                     bool *saw_7680, bool *saw_7681) {
  uint8_t ext[34];
  std::memcpy(ext, seed, 32);
  ext[32] = x;
  ext[33] = y;
  // Eight blocks hold 672 candidates for 256 coefficients, and 7681 of the 8192 possible values
  // are accepted.
  std::vector<uint8_t> stream(168 * 8);
  shake128(stream.data(), stream.size(), ext, sizeof ext);
  unsigned ctr = 0;
  for (size_t pos = 0; ctr < 256; pos += 2) {
    // Little-endian, with the top three bits dropped: bytes 01 FE give 0x1E01 = 7681, which is
    // rejected, while 00 1E gives 7680, which is kept.
    const uint32_t val = (stream[pos] | (stream[pos + 1] << 8)) & 0x1FFF;
    // The flags are only ever set here, so they add up over all entries and seeds of the caller.
    if (val == 7680) *saw_7680 = true;
    if (val == 7681) *saw_7681 = true;
    if (val < q) out[ctr++] = static_cast<uint16_t>(val);
  }
}

TEST(KyberMatrix, RejectionSamplingAndTransposition) {
  bool saw_7680 = false, saw_7681 = false;
  // Try seeds until the accepted/rejected edge candidates have both occurred.
  for (uint32_t s = 0; s < 64 && !(saw_7680 && saw_7681); ++s) {
    uint8_t seed[32];
    for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(s * 31 + i);
    for (uint32_t k = 2; k <= 4; ++k) {
      kyber_polyvec a[4], at[4];
      kyber_gen_matrix(a, seed, false, *kyber_params_for(k));
      kyber_gen_matrix(at, seed, true, *kyber_params_for(k));
      for (uint32_t i = 0; i < k; ++i) {
        for (uint32_t j = 0; j < k; ++j) {
          uint16_t expect[256];
          // Entry (i, j) of the plain matrix hashes the column byte j first, then the row byte i.
          // The transposed matrix must hold the same polynomial at (j, i).
          reference_entry(expect, seed, static_cast<uint8_t>(j), static_cast<uint8_t>(i), &saw_7680,
                          &saw_7681);
          ASSERT_EQ(0, std::memcmp(expect, a[i].vec[j].coeffs, sizeof expect))
              << "k " << k << " (" << i << "," << j << ")";
          ASSERT_EQ(0, std::memcmp(at[j].vec[i].coeffs, a[i].vec[j].coeffs, sizeof expect));
        }
      }
    }
  }
  // Without this check the test could pass without having met the boundary between accepting q - 1
  // and rejecting q.
  EXPECT_TRUE(saw_7680 && saw_7681) << "no seed met both edge candidates";
}

// Starting from fewer blocks forces refills (four blocks nearly always
// suffice, so the refill path is otherwise almost never taken): the matrix
// must come out the same.
TEST(KyberMatrix, RefillsGiveTheSameMatrix) {
  uint8_t seed[32];
  for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(0xC0 + i);
  for (uint32_t k = 2; k <= 4; ++k) {
    for (bool transposed : {false, true}) {
      kyber_polyvec expect[4];
      kyber_gen_matrix(expect, seed, transposed, *kyber_params_for(k));
      // A block of 168 bytes gives 84 candidates, so even three blocks give 252, fewer than the
      // 256 needed: a start of one, two or three blocks has to refill.
      for (uint32_t first = 1; first < kMatrixBlocks; ++first) {
        kyber_polyvec got[4];
        // Starts from a known value, so coefficients that a refill failed to write would show up
        // as zeros in the comparison.
        std::memset(got, 0, sizeof got);
        kyber_gen_matrix_from(got, seed, transposed, *kyber_params_for(k), first);
        for (uint32_t i = 0; i < k; ++i) {
          for (uint32_t j = 0; j < k; ++j) {
            ASSERT_EQ(0, std::memcmp(expect[i].vec[j].coeffs, got[i].vec[j].coeffs,
                                     sizeof got[i].vec[j].coeffs))
                << "k " << k << " first " << first << " (" << i << "," << j << ")";
          }
        }
      }
    }
  }
}

}  // namespace
