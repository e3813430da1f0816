// kyber_kernel_test.cc - the signed 16-bit kernels: the portable table
// against the unsigned reference arithmetic and direct computation, and every
// other path of this processor against the portable one, word for word, on
// random and extreme inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pq/isa.h"
#include "pq/kyber/cbd.h"
#include "pq/kyber/kernels.h"
#include "pq/kyber/mont16.h"
#include "pq/kyber/ntt.h"
#include "pq/kyber/poly.h"
#include "pq/kyber/sample.h"
#include "pq/keccak/fips202.h"

namespace {

constexpr int32_t q = kyber16::kQ;

int32_t mod_q(int64_t a) { return static_cast<int32_t>(((a % q) + q) % q); }

int32_t pow_mod(int64_t b, uint32_t e) {
  int64_t r = 1;
  b = mod_q(b);
  for (; e != 0; e >>= 1) {
    if (e & 1) r = r * b % q;
    b = b * b % q;
  }
  return static_cast<int32_t>(r);
}

const int32_t kR = 65536 % q;              // 2^16 mod q
const int32_t kRInv = pow_mod(kR, q - 2);  // 2^-16 mod q

kyber_spoly random_spoly(std::mt19937 &rng, int32_t lo, int32_t hi) {
  std::uniform_int_distribution<int32_t> d(lo, hi);
  kyber_spoly p;
  for (auto &c : p.coeffs) c = static_cast<int16_t>(d(rng));
  return p;
}

kyber_spoly constant_spoly(int16_t v) {
  kyber_spoly p;
  for (auto &c : p.coeffs) c = v;
  return p;
}

// Random polynomials in [lo, hi] plus the extremes: every coefficient at an
// end, and the ends alternating.
std::vector<kyber_spoly> inputs(uint32_t seed, int32_t lo, int32_t hi) {
  std::mt19937 rng(seed);
  std::vector<kyber_spoly> v;
  for (int i = 0; i < 40; ++i) v.push_back(random_spoly(rng, lo, hi));
  v.push_back(constant_spoly(static_cast<int16_t>(lo)));
  v.push_back(constant_spoly(static_cast<int16_t>(hi)));
  kyber_spoly alt;
  for (unsigned j = 0; j < kKyberN; ++j) alt.coeffs[j] = static_cast<int16_t>(j % 2 ? lo : hi);
  v.push_back(alt);
  return v;
}

void expect_in(const kyber_spoly &p, int32_t lo, int32_t hi, const char *what) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    ASSERT_GE(p.coeffs[j], lo) << what << " " << j;
    ASSERT_LE(p.coeffs[j], hi) << what << " " << j;
  }
}

const kyber_kernels &portable = kyber_kernels_portable;

// ---- The arithmetic of mont16.h ---------------------------------------------

TEST(KyberMont16, BarrettFreezeAndMontgomeryOverTheirRanges) {
  for (int32_t a = -32768; a < 32768; ++a) {
    const int16_t b = kyber16::barrett(static_cast<int16_t>(a));
    ASSERT_GE(b, -kyber16::kHalfQ) << a;
    ASSERT_LE(b, kyber16::kHalfQ) << a;
    ASSERT_EQ(mod_q(a), mod_q(b)) << a;
    ASSERT_EQ(mod_q(a), kyber16::freeze(static_cast<int16_t>(a))) << a;
  }
  // montmul over a grid of the whole 16-bit square, and its bound.
  for (int32_t a = -32768; a < 32768; a += 97) {
    for (int32_t b = -32768; b < 32768; b += 89) {
      const int16_t m = kyber16::montmul(static_cast<int16_t>(a), static_cast<int16_t>(b));
      ASSERT_EQ(mod_q(int64_t{a} * b % q * kRInv), mod_q(m)) << a << " " << b;
      ASSERT_LE(std::abs(m), 3842 + std::abs(a * b) / 65536) << a << " " << b;
      const int16_t w_qinv = kyber16::mullo(static_cast<int16_t>(b), kyber16::kQinv);
      ASSERT_EQ(m, kyber16::montmul_pre(static_cast<int16_t>(a), static_cast<int16_t>(b), w_qinv));
    }
  }
}

// ---- Portable kernels against the reference ---------------------------------

// The forward transform is kyber_ntt modulo q, from every input in its range.
TEST(KyberKernelMath, NttIsTheReferenceTransform) {
  for (const kyber_spoly &in : inputs(1, -8192, 8192)) {
    kyber_spoly p = in;
    portable.ntt(p.coeffs);
    expect_in(p, -3840, 3840, "ntt");
    uint16_t ref[kKyberN];
    for (unsigned j = 0; j < kKyberN; ++j) ref[j] = static_cast<uint16_t>(mod_q(in.coeffs[j]));
    kyber_ntt(ref);
    for (unsigned j = 0; j < kKyberN; ++j) ASSERT_EQ(mod_q(ref[j]), mod_q(p.coeffs[j])) << j;
  }
}

// The inverse undoes the forward transform and multiplies by 2^16.
TEST(KyberKernelMath, InverseTimesTwoToTheSixteen) {
  for (const kyber_spoly &in : inputs(2, -3840, 3840)) {
    kyber_spoly p = in;
    portable.invntt(p.coeffs);
    expect_in(p, -5120, 5120, "invntt");
    portable.ntt(p.coeffs);
    for (unsigned j = 0; j < kKyberN; ++j) {
      ASSERT_EQ(mod_q(int64_t{in.coeffs[j]} * kR), mod_q(p.coeffs[j])) << j;
    }
  }
}

TEST(KyberKernelMath, BaseProductSumCarriesTwoToTheMinusSixteen) {
  std::mt19937 rng(3);
  for (uint32_t k = 1; k <= kKyberMaxK; ++k) {
    for (int iter = 0; iter < 10; ++iter) {
      kyber_spoly a[kKyberMaxK], b[kKyberMaxK];
      for (uint32_t i = 0; i < k; ++i) {
        // The largest operands allowed at the ends of the last iterations.
        a[i] = iter < 8 ? random_spoly(rng, -8192, 8192) : constant_spoly(iter == 8 ? 8192 : -8192);
        b[i] = iter < 8 ? random_spoly(rng, -7680, 7680) : constant_spoly(7680);
      }
      kyber_spoly r;
      portable.basemul_acc(r.coeffs, a, b, k);
      expect_in(r, -3840, 3840, "basemul_acc");
      for (unsigned j = 0; j < kKyberN; ++j) {
        int64_t sum = 0;
        for (uint32_t i = 0; i < k; ++i) sum += int64_t{a[i].coeffs[j]} * b[i].coeffs[j];
        ASSERT_EQ(mod_q(mod_q(sum) * int64_t{kRInv}), mod_q(r.coeffs[j]))
            << "k " << k << " j " << j;
      }
    }
  }
}

// The signed encoders give the bytes of the unsigned reference encoders for
// the same residues (which test the bit streams themselves).
TEST(KyberKernelMath, EncodersMatchTheReference) {
  std::mt19937 rng(4);
  for (int iter = 0; iter < 20; ++iter) {
    const kyber_spoly s = random_spoly(rng, -32768, 32767);
    kyber_poly u;
    for (unsigned j = 0; j < kKyberN; ++j) {
      u.coeffs[j] = static_cast<uint16_t>(mod_q(s.coeffs[j]) + q * (j % 8));
    }
    uint8_t a[kKyberPolyBytes], b[kKyberPolyBytes];
    portable.compress11(a, s.coeffs);
    kyber_poly_compress11(b, &u);
    ASSERT_EQ(0, std::memcmp(a, b, kKyberPolyVecCompressedBytes));
    portable.compress3(a, s.coeffs);
    kyber_poly_compress(b, &u);
    ASSERT_EQ(0, std::memcmp(a, b, kKyberPolyCompressedBytes));
    portable.tobytes(a, s.coeffs);
    kyber_poly_tobytes(b, &u);
    ASSERT_EQ(0, std::memcmp(a, b, kKyberPolyBytes));
    portable.tomsg(a, s.coeffs);
    kyber_poly_tomsg(b, &u);
    ASSERT_EQ(0, std::memcmp(a, b, kKyberSymBytes));
  }
}

TEST(KyberKernelMath, CbdIsTheReferenceWithoutItsOffset) {
  std::mt19937 rng(5);
  for (uint32_t eta = 3; eta <= 5; ++eta) {
    std::vector<uint8_t> buf(64 * eta);
    for (auto &x : buf) x = static_cast<uint8_t>(rng());
    kyber_spoly s;
    kyber_poly u;
    portable.cbd(s.coeffs, buf.data(), eta);
    kyber_cbd(&u, buf.data(), eta);
    for (unsigned j = 0; j < kKyberN; ++j) {
      ASSERT_EQ(u.coeffs[j], s.coeffs[j] + q) << "eta " << eta << " j " << j;
    }
  }
}

// ---- Every path against the portable one -----------------------------------

class KyberKernelPaths : public ::testing::TestWithParam<jvop::pq_isa> {
 protected:
  void SetUp() override {
    table_ = kyber_kernels_for(GetParam());
    if (table_ == nullptr) GTEST_SKIP() << "no " << jvop::pq_isa_name(GetParam()) << " path here";
  }
  const kyber_kernels &path() const { return *table_; }

 private:
  const kyber_kernels *table_ = nullptr;
};

void expect_same(const kyber_spoly &want, const kyber_spoly &got, const char *what) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    ASSERT_EQ(want.coeffs[j], got.coeffs[j]) << what << " at " << j;
  }
}

TEST_P(KyberKernelPaths, Transforms) {
  for (const kyber_spoly &in : inputs(10, -8192, 8192)) {
    kyber_spoly want = in, got = in;
    portable.ntt(want.coeffs);
    path().ntt(got.coeffs);
    expect_same(want, got, "ntt");
  }
  for (const kyber_spoly &in : inputs(11, -3840, 3840)) {
    kyber_spoly want = in, got = in;
    portable.invntt(want.coeffs);
    path().invntt(got.coeffs);
    expect_same(want, got, "invntt");
  }
}

TEST_P(KyberKernelPaths, BaseProductSums) {
  const std::vector<kyber_spoly> as = inputs(12, -8192, 8192), bs = inputs(13, -7680, 7680);
  for (uint32_t k = 1; k <= kKyberMaxK; ++k) {
    for (size_t n = 0; n + k <= as.size(); n += k) {
      kyber_spoly want, got;
      portable.basemul_acc(want.coeffs, &as[n], &bs[n], k);
      path().basemul_acc(got.coeffs, &as[n], &bs[n], k);
      expect_same(want, got, "basemul_acc");
    }
  }
}

// Encoders over every 16-bit input value, decoders over random bytes and
// all-ones fields.
TEST_P(KyberKernelPaths, Encodings) {
  std::mt19937 rng(14);
  std::vector<kyber_spoly> polys;
  for (int32_t base = -32768; base < 32768; base += kKyberN) {
    kyber_spoly p;
    for (unsigned j = 0; j < kKyberN; ++j) {
      p.coeffs[j] = static_cast<int16_t>(base + static_cast<int32_t>(j));
    }
    std::shuffle(std::begin(p.coeffs), std::end(p.coeffs), rng);
    polys.push_back(p);
  }
  for (const kyber_spoly &p : polys) {
    uint8_t want[kKyberPolyBytes], got[kKyberPolyBytes];
    portable.compress11(want, p.coeffs);
    path().compress11(got, p.coeffs);
    ASSERT_EQ(0, std::memcmp(want, got, kKyberPolyVecCompressedBytes)) << "compress11";
    portable.compress3(want, p.coeffs);
    path().compress3(got, p.coeffs);
    ASSERT_EQ(0, std::memcmp(want, got, kKyberPolyCompressedBytes)) << "compress3";
    portable.tobytes(want, p.coeffs);
    path().tobytes(got, p.coeffs);
    ASSERT_EQ(0, std::memcmp(want, got, kKyberPolyBytes)) << "tobytes";
    portable.tomsg(want, p.coeffs);
    path().tomsg(got, p.coeffs);
    ASSERT_EQ(0, std::memcmp(want, got, kKyberSymBytes)) << "tomsg";
  }
  for (int iter = 0; iter < 21; ++iter) {
    uint8_t in[kKyberPolyBytes];
    for (auto &x : in) x = iter == 20 ? 0xFF : static_cast<uint8_t>(rng());
    kyber_spoly want, got;
    portable.decompress11(want.coeffs, in);
    path().decompress11(got.coeffs, in);
    expect_same(want, got, "decompress11");
    portable.decompress3(want.coeffs, in);
    path().decompress3(got.coeffs, in);
    expect_same(want, got, "decompress3");
    portable.frombytes(want.coeffs, in);
    path().frombytes(got.coeffs, in);
    expect_same(want, got, "frombytes");
    portable.frommsg(want.coeffs, in);
    path().frommsg(got.coeffs, in);
    expect_same(want, got, "frommsg");
  }
}

// Rejection sampling: the values, the count, and nothing written past len,
// for buffer lengths of one and four blocks and odd tails, and requests that
// end inside a buffer; the candidates 7680, 7681 and top bits set occur.
TEST_P(KyberKernelPaths, RejectionSampling) {
  std::mt19937 rng(15);
  const unsigned buflens[] = {168, 672, 2, 30, 32, 34, 510};
  const unsigned lens[] = {256, 200, 17, 1, 0};
  for (unsigned buflen : buflens) {
    for (unsigned len : lens) {
      for (int iter = 0; iter < 4; ++iter) {
        std::vector<uint8_t> buf(buflen);
        for (auto &x : buf) x = static_cast<uint8_t>(rng());
        const uint16_t edges[] = {7680, 7681, 0xFFFF, 0x1E00 | 0xE000, 0};
        for (unsigned e = 0; e < 5 && 2 * e + 1 < buflen; ++e) {
          buf[2 * e] = static_cast<uint8_t>(edges[(e + iter) % 5]);
          buf[2 * e + 1] = static_cast<uint8_t>(edges[(e + iter) % 5] >> 8);
        }
        int16_t want[kKyberN + 16], got[kKyberN + 16];
        std::memset(want, 0x5A, sizeof want);
        std::memset(got, 0x5A, sizeof got);
        const unsigned nw = portable.rej_uniform(want, len, buf.data(), buflen);
        const unsigned ng = path().rej_uniform(got, len, buf.data(), buflen);
        ASSERT_EQ(nw, ng) << buflen << " " << len;
        ASSERT_LE(ng, len);
        ASSERT_EQ(0, std::memcmp(want, got, ng * sizeof got[0])) << buflen << " " << len;
        for (unsigned j = len; j < kKyberN + 16; ++j) {
          ASSERT_EQ(0x5A5A, static_cast<uint16_t>(got[j])) << "written past len at " << j;
        }
      }
    }
  }
}

TEST_P(KyberKernelPaths, Noise) {
  std::mt19937 rng(16);
  for (uint32_t eta = 3; eta <= 5; ++eta) {
    for (int iter = 0; iter < 10; ++iter) {
      std::vector<uint8_t> buf(64 * eta, iter == 9 ? 0xFF : 0);
      if (iter < 8) {
        for (auto &x : buf) x = static_cast<uint8_t>(rng());
      }
      kyber_spoly want, got;
      portable.cbd(want.coeffs, buf.data(), eta);
      path().cbd(got.coeffs, buf.data(), eta);
      expect_same(want, got, "cbd");
    }
  }
}

// Changing the four-way Keccak state: xor into some lanes, replace others,
// leave the rest, on random states.
TEST_P(KyberKernelPaths, FourWayStateLoads) {
  std::mt19937_64 rng(17);
  for (unsigned replace = 0; replace < 16; ++replace) {
    for (unsigned present = 0; present < 16; ++present) {
      keccak_state_x4 want, got;
      uint64_t words[4][25];
      for (auto &row : want.s) {
        for (auto &w : row) w = rng();
      }
      for (auto &lane : words) {
        for (auto &w : lane) w = rng();
      }
      got = want;
      const uint64_t *src[4];
      for (unsigned l = 0; l < 4; ++l) src[l] = (present >> l) & 1 ? words[l] : nullptr;
      portable.x4_load(&want, src, replace & present);
      path().x4_load(&got, src, replace & present);
      ASSERT_EQ(0, std::memcmp(&want, &got, sizeof want)) << replace << " " << present;
      for (unsigned l = 0; l < 4; ++l) {
        if (((replace & present) >> l) & 1) {
          ASSERT_EQ(words[l][24], want.s[24][l]);
        }
      }
    }
  }
}

// kyber_sample runs matrix entries, noise polynomials and a hash in the four
// lanes at once (five on the avx2 path, eight on the avx512 path), lanes
// taking new sponges at different times: each result must be that of its own
// single-state sponge, whatever the mix, the ranks, the first blocks and
// hash lengths around the rate (136); the secret message's hash, in place,
// beside them in every other run.
TEST_P(KyberKernelPaths, SampledSpongesAreThoseOfSingleStates) {
  // Only the avx512 path runs eight lanes, only the avx2 path five.
  ASSERT_EQ(GetParam() == jvop::pq_isa::avx512, path().x8_load != nullptr);
  ASSERT_EQ(GetParam() == jvop::pq_isa::avx2, path().x5_squeeze != nullptr);
  std::mt19937 rng(18);
  std::vector<uint8_t> hash_in(kKyberParams[2].ciphertext);
  for (auto &x : hash_in) x = static_cast<uint8_t>(rng());
  uint8_t rho[kKyberSymBytes], sigma[kKyberSymBytes];
  for (auto &x : rho) x = static_cast<uint8_t>(rng());
  for (auto &x : sigma) x = static_cast<uint8_t>(rng());
  const size_t hash_lens[] = {0, 135, 136, 137, 272, kKyberParams[1].ciphertext};
  struct Mix {
    bool matrix, noise, hash;
  };
  // Noise alone is the case where a lane takes the last sponge just as the
  // others fall idle and finishes it on a single state.
  const Mix mixes[] = {{true, true, true},   {true, false, true},  {false, true, false},
                       {false, false, true}, {true, false, false}, {false, true, true}};
  int run = 0;
  for (const kyber_params &p : kKyberParams) {
    for (const Mix &mix : mixes) {
      const size_t hash_len = hash_lens[static_cast<size_t>(run) % 6];
      ++run;
      const bool transposed = run % 2 == 0;
      const bool with_matrix = mix.matrix, with_noise = mix.noise;
      kyber_spolyvec a[kKyberMaxK];
      kyber_spoly noise[2 * kKyberMaxK + 1];
      int16_t *entries[kKyberMaxK * kKyberMaxK], *noise_out[2 * kKyberMaxK + 1];
      kyber_matrix_entries(entries, a, p);
      for (unsigned n = 0; n < 2 * kKyberMaxK + 1; ++n) noise_out[n] = noise[n].coeffs;
      uint8_t hash[32];
      kyber_sampling s;
      if (with_matrix) {
        s.entries = entries;
        s.rho = rho;
        s.transposed = transposed;
        s.first_blocks = 1 + static_cast<uint32_t>(run) % kMatrixBlocks;
      }
      if (with_noise) {
        s.noise = noise_out;
        s.noise_count = 2 * p.k + 1;
        s.noise_seed = sigma;
        s.first_nonce = static_cast<uint8_t>(run);
      }
      if (mix.hash) {
        s.hash_in = hash_in.data();
        s.hash_len = hash_len;
        s.hash_out = hash;
      }
      uint8_t msg[kKyberSymBytes], want_msg_hash[32];
      for (auto &x : msg) x = static_cast<uint8_t>(rng());
      sha3_256(want_msg_hash, msg, sizeof msg);
      const bool with_msg = run % 2 == 1;
      if (with_msg) {
        s.secret_in = msg;
        s.secret_out = msg;
      }
      kyber_sample(s, p, path());

      if (with_msg) {
        ASSERT_EQ(0, std::memcmp(want_msg_hash, msg, 32))
            << "k " << p.k << " message hash, run " << run;
      }
      if (mix.hash) {
        uint8_t want_hash[32];
        sha3_256(want_hash, hash_in.data(), hash_len);
        ASSERT_EQ(0, std::memcmp(want_hash, hash, 32)) << "k " << p.k << " hash of " << hash_len;
      }
      for (uint32_t i = 0; with_matrix && i < p.k; ++i) {
        for (uint32_t j = 0; j < p.k; ++j) {
          uint8_t ext[kKyberSymBytes + 2];
          std::memcpy(ext, rho, kKyberSymBytes);
          ext[kKyberSymBytes] = static_cast<uint8_t>(transposed ? i : j);
          ext[kKyberSymBytes + 1] = static_cast<uint8_t>(transposed ? j : i);
          std::vector<uint8_t> stream(8 * 168);
          shake128(stream.data(), stream.size(), ext, sizeof ext);
          int16_t want[kKyberN];
          ASSERT_EQ(kKyberN, portable.rej_uniform(want, kKyberN, stream.data(),
                                                  static_cast<unsigned>(stream.size())));
          ASSERT_EQ(0, std::memcmp(want, a[i].vec[j].coeffs, sizeof want))
              << "k " << p.k << " entry " << i << j;
        }
      }
      for (unsigned n = 0; with_noise && n < 2 * p.k + 1; ++n) {
        uint8_t ext[kKyberSymBytes + 1];
        std::memcpy(ext, sigma, kKyberSymBytes);
        ext[kKyberSymBytes] = static_cast<uint8_t>(run + static_cast<int>(n));
        std::vector<uint8_t> stream(p.noise_bytes);
        shake256(stream.data(), stream.size(), ext, sizeof ext);
        kyber_spoly want;
        portable.cbd(want.coeffs, stream.data(), p.eta);
        expect_same(want, noise[n], "noise");
      }
    }
  }
}

// A matrix alone, where every busy lane gathers first blocks and the common
// ones come in one squeeze, from each number of first blocks (fewer force
// later blocks one at a time): the same entries as the portable table's run
// from four, on every rank and in both orders.
TEST_P(KyberKernelPaths, MatrixFromAnyFirstBlocks) {
  uint8_t rho[kKyberSymBytes];
  for (unsigned i = 0; i < kKyberSymBytes; ++i) rho[i] = static_cast<uint8_t>(0x5A ^ (7 * i));
  for (const kyber_params &p : kKyberParams) {
    for (bool transposed : {false, true}) {
      kyber_spolyvec want[kKyberMaxK];
      int16_t *want_entries[kKyberMaxK * kKyberMaxK];
      kyber_matrix_entries(want_entries, want, p);
      kyber_sampling ref;
      ref.entries = want_entries;
      ref.rho = rho;
      ref.transposed = transposed;
      kyber_sample(ref, p, portable);
      for (uint32_t first = 1; first <= kMatrixBlocks; ++first) {
        kyber_spolyvec got[kKyberMaxK];
        std::memset(got, 0, sizeof got);
        int16_t *entries[kKyberMaxK * kKyberMaxK];
        kyber_matrix_entries(entries, got, p);
        kyber_sampling s = ref;
        s.entries = entries;
        s.first_blocks = first;
        kyber_sample(s, p, path());
        for (uint32_t i = 0; i < p.k; ++i) {
          for (uint32_t j = 0; j < p.k; ++j) {
            ASSERT_EQ(0, std::memcmp(want[i].vec[j].coeffs, got[i].vec[j].coeffs,
                                     sizeof got[i].vec[j].coeffs))
                << "k " << p.k << " first " << first << " transposed " << transposed << " entry "
                << i << j;
          }
        }
      }
    }
  }
}

// The hash started in the last lane (the single state of the five-lane run)
// and the matrix limited to a range of entries: a long input absorbed in
// that lane beside the others and then alone once they are done, a short
// one beside lanes that run on without it, and a hash of exactly one rate
// (its last block only padding). The entries in the range are those of a
// whole-matrix run on the portable table, the others stay as they were.
TEST_P(KyberKernelPaths, HashInTheLastLaneAndEntryRanges) {
  std::mt19937 rng(23);
  std::vector<uint8_t> hash_in(kKyberParams[2].ciphertext);
  for (auto &x : hash_in) x = static_cast<uint8_t>(rng());
  uint8_t rho[kKyberSymBytes], sigma[kKyberSymBytes];
  for (auto &x : rho) x = static_cast<uint8_t>(rng());
  for (auto &x : sigma) x = static_cast<uint8_t>(rng());
  struct Case {
    uint32_t k;
    size_t hash_len;
    bool noise;
    unsigned begin, end;  // matrix entries
  };
  const Case cases[] = {{2, kKyberParams[2].ciphertext, false, 0, 4},
                        {3, 800, true, 2, 7},
                        {4, 136, true, 0, 16},
                        {2, 40, false, 1, 3},
                        {3, 1000, true, 8, 9}};
  constexpr int16_t kUntouched = 0x7777;
  for (const Case &c : cases) {
    const kyber_params &p = *kyber_params_for(c.k);
    kyber_spolyvec want[kKyberMaxK], got[kKyberMaxK];
    kyber_spoly want_noise[2 * kKyberMaxK + 1], got_noise[2 * kKyberMaxK + 1];
    int16_t *want_entries[kKyberMaxK * kKyberMaxK], *entries[kKyberMaxK * kKyberMaxK];
    int16_t *want_noise_out[2 * kKyberMaxK + 1], *noise_out[2 * kKyberMaxK + 1];
    kyber_matrix_entries(want_entries, want, p);
    kyber_matrix_entries(entries, got, p);
    for (unsigned n = 0; n < 2 * kKyberMaxK + 1; ++n) {
      want_noise_out[n] = want_noise[n].coeffs;
      noise_out[n] = got_noise[n].coeffs;
    }
    kyber_sampling ref;
    ref.entries = want_entries;
    ref.rho = rho;
    if (c.noise) {
      ref.noise = want_noise_out;
      ref.noise_count = 2 * p.k + 1;
      ref.noise_seed = sigma;
    }
    kyber_sample(ref, p, portable);

    for (kyber_spolyvec &row : got) {
      for (kyber_spoly &e : row.vec)
        std::fill(std::begin(e.coeffs), std::end(e.coeffs), kUntouched);
    }
    uint8_t hash[32];
    kyber_sampling s = ref;
    s.entries = entries;
    s.entries_begin = c.begin;
    s.entries_end = c.end;
    s.noise = noise_out;
    s.hash_in = hash_in.data();
    s.hash_len = c.hash_len;
    s.hash_out = hash;
    s.hash_last_lane = true;
    kyber_sample(s, p, path());

    uint8_t want_hash[32];
    sha3_256(want_hash, hash_in.data(), c.hash_len);
    ASSERT_EQ(0, std::memcmp(want_hash, hash, 32)) << "k " << c.k << " hash of " << c.hash_len;
    for (unsigned n = 0; n < p.k * p.k; ++n) {
      const int16_t *e = entries[n];
      if (n >= c.begin && n < c.end) {
        ASSERT_EQ(0, std::memcmp(want_entries[n], e, kKyberN * sizeof(int16_t)))
            << "k " << c.k << " entry " << n;
      } else {
        ASSERT_TRUE(std::all_of(e, e + kKyberN, [](int16_t v) { return v == kUntouched; }))
            << "k " << c.k << " entry " << n << " outside the range";
      }
    }
    for (unsigned n = 0; c.noise && n < 2 * p.k + 1; ++n) {
      expect_same(want_noise[n], got_noise[n], "noise");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KyberKernelPaths,
                         ::testing::Values(jvop::pq_isa::portable, jvop::pq_isa::avx2,
                                           jvop::pq_isa::avx512),
                         [](const ::testing::TestParamInfo<jvop::pq_isa> &param) {
                           return std::string(jvop::pq_isa_name(param.param));
                         });

}  // namespace
