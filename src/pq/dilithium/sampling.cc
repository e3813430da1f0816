// sampling.cc - the matrix, short-vector, mask and challenge samplers.
#include "pq/dilithium/sampling.h"

#include <cstdio>
#include <cstring>

#include "pq/declassify.h"
#include "pq/dilithium/kernels.h"
#include "pq/dilithium/packing.h"
#include "common/secure_wipe.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/fips202x5.h"
#include "pq/keccak/fips202x8.h"
#include "pq/keccak/keccak_internal.h"

namespace dilithium {
namespace {

// 5 SHAKE128 blocks (840 bytes, 280 candidates of 3 bytes) per matrix entry;
// a block of 168 bytes holds exactly 56 candidates, so further blocks keep
// the grouping of the stream.
constexpr uint32_t kMatrixBlocks = 5;
static_assert(kShake128Rate % 3 == 0);

// 2 SHAKE256 blocks per eta polynomial, then single blocks.
constexpr uint32_t kEtaBlocks = 2;

// 5 SHAKE256 blocks (136 groups of 5 bytes) per mask polynomial, then single
// blocks of which the first 27 groups (135 bytes) are used.
constexpr uint32_t kGamma1Blocks = 5;
static_assert(kGamma1Blocks * kShake256Rate % 5 == 0);
constexpr uint32_t kGamma1ExtraBytes = kShake256Rate / 5 * 5;  // 135

// The single, four- and eight-way entry points of one SHAKE variant.
struct Xof {
  uint32_t rate;
  void (*absorb)(keccak_state *, const uint8_t *, uint64_t);
  void (*squeeze)(uint8_t *, uint32_t, keccak_state *);
  void (*absorb_x4)(keccak_state_x4 *, const uint8_t *, const uint8_t *, const uint8_t *,
                    const uint8_t *, uint64_t);
  void (*squeeze_x4)(uint8_t *, uint8_t *, uint8_t *, uint8_t *, uint32_t, keccak_state_x4 *);
  void (*absorb_x8)(keccak_state_x8 *, const uint8_t *const[8], uint64_t);
  void (*squeeze_x8)(uint8_t *const[8], uint32_t, keccak_state_x8 *);
};
constexpr Xof kShake128Xof = {kShake128Rate,
                              shake128_absorb,
                              shake128_squeeze_blocks,
                              shake128_absorb_x4,
                              shake128_squeeze_blocks_x4,
                              shake128_absorb_x8,
                              shake128_squeeze_blocks_x8};
constexpr Xof kShake256Xof = {kShake256Rate,
                              shake256_absorb,
                              shake256_squeeze_blocks,
                              shake256_absorb_x4,
                              shake256_squeeze_blocks_x4,
                              shake256_absorb_x8,
                              shake256_squeeze_blocks_x8};

// The five-way functions of the avx2 path (fips202x5.h: the fifth state
// in the integer units, which the four-way rounds leave idle), chosen once;
// five_ways says whether the active path runs them, which needs their AVX2
// form.
const jvop::keccak::x5_path &x5() {
  static const jvop::keccak::x5_path &path = jvop::keccak::x5_path_for(jvop::pq_isa::avx2);
  return path;
}
bool five_ways() {
  static const bool vector_form = x5().squeeze != jvop::keccak::keccak_squeeze_blocks_x5_portable;
  return vector_form && jvop::pq_isa_active() == jvop::pq_isa::avx2;
}

// ways<W> calls the W-way functions of an Xof (W = 4, 5 or 8).
template <uint32_t W>
struct ways;

template <>
struct ways<4> {
  using state = keccak_state_x4;
  static void absorb(const Xof &xof, state *s, const uint8_t *const in[4], uint64_t inlen) {
    xof.absorb_x4(s, in[0], in[1], in[2], in[3], inlen);
  }
  static void squeeze(const Xof &xof, uint8_t *const out[4], uint32_t nblocks, state *s) {
    xof.squeeze_x4(out[0], out[1], out[2], out[3], nblocks, s);
  }
};

// The five-way form absorbs its four vector states as the four-way
// functions do and its fifth as the single sponge does; only its squeeze
// runs them together.
template <>
struct ways<5> {
  using state = keccak_state_x5;
  static void absorb(const Xof &xof, state *s, const uint8_t *const in[5], uint64_t inlen) {
    xof.absorb_x4(&s->v, in[0], in[1], in[2], in[3], inlen);
    xof.absorb(&s->one, in[4], inlen);
  }
  static void squeeze(const Xof &xof, uint8_t *const out[5], uint32_t nblocks, state *s) {
    x5().squeeze(out, nblocks, s, xof.rate);
  }
};

template <>
struct ways<8> {
  using state = keccak_state_x8;
  static void absorb(const Xof &xof, state *s, const uint8_t *const in[8], uint64_t inlen) {
    xof.absorb_x8(s, in, inlen);
  }
  static void squeeze(const Xof &xof, uint8_t *const out[8], uint32_t nblocks, state *s) {
    xof.squeeze_x8(out, nblocks, s);
  }
};

// kMaxStreams is the most streams sampled together: a group of eight where
// eight streams cost one permutation (group_size), five where the five-way
// form runs, else four.
constexpr uint32_t kMaxStreams = 8;
uint32_t group_size() {
  if (jvop::pq_isa_active() == jvop::pq_isa::avx512) return 8;
  return five_ways() ? 5 : 4;
}

// How a polynomial is drawn from its stream: first_blocks blocks at once,
// then one block at a time of which extra_bytes are used.
struct Draw {
  uint32_t first_blocks;
  uint32_t extra_bytes;
};
constexpr uint32_t kMaxFirstBytes = kMatrixBlocks * kShake128Rate;  // 840, the largest
static_assert(kGamma1Blocks * kShake256Rate <= kMaxFirstBytes &&
              kEtaBlocks * kShake256Rate <= kMaxFirstBytes);

// sample_ways fills out[j] (j < n <= W) from the stream of XOF(in[j]) on
// the W-way sponge, the lanes past n running copies of stream 0 whose
// output is not read.
template <uint32_t W, typename Rej>
void sample_ways(const Xof &xof, const Draw &draw, Rej rej, poly *const *out,
                 const uint8_t *const *in, uint64_t inlen, uint32_t n, bool secret) {
  uint8_t buf[W][kMaxFirstBytes];
  uint8_t *dst[W];
  const uint8_t *src[W];
  for (uint32_t j = 0; j < W; ++j) {
    dst[j] = buf[j];
    src[j] = in[j < n ? j : 0];
  }
  typename ways<W>::state state;
  ways<W>::absorb(xof, &state, src, inlen);
  ways<W>::squeeze(xof, dst, draw.first_blocks, &state);
  const uint32_t first = draw.first_blocks * xof.rate;
  uint32_t ctr[W];
  bool more = false;
  for (uint32_t j = 0; j < W; ++j) {
    ctr[j] = j < n ? rej(out[j]->coeffs, kN, buf[j], first) : kN;
    more |= ctr[j] < kN;
  }
  while (more) {
    ways<W>::squeeze(xof, dst, 1, &state);
    more = false;
    for (uint32_t j = 0; j < n; ++j) {
      if (ctr[j] < kN) {
        ctr[j] += rej(out[j]->coeffs + ctr[j], kN - ctr[j], buf[j], draw.extra_bytes);
        more |= ctr[j] < kN;
      }
    }
  }
  if (secret) {
    jvop::secure_wipe(&state, sizeof state);
    jvop::secure_wipe(buf, sizeof buf);
  }
}

// sample_streams fills out[j] (j < n, 1 <= n <= group_size()) from the
// stream of XOF(in[j]), each input inlen bytes, with the rejection kernel
// rej(a, len, buf, buflen). Where the four-way sponge runs its states in one
// vector permutation the streams go through it together (a lane costs
// nothing then, so also when fewer than four remain), a group of five
// through the five-way form where the avx2 path has it, or through the
// eight-way one on the avx512 path. On the portable path every lane is a
// permutation of its own, and the four-way form would only add the moves of
// each state to and from its interleaved layout: the streams go one at a
// time through the single sponge there. Every stream is read exactly as the
// single sponge reads it, so the polynomials do not depend on the grouping.
// A secret stream's states and buffers are wiped afterwards.
template <typename Rej>
void sample_streams(const Xof &xof, const Draw &draw, Rej rej, poly *const *out,
                    const uint8_t *const *in, uint64_t inlen, uint32_t n, bool secret) {
  if (n == 5 && five_ways()) return sample_ways<5>(xof, draw, rej, out, in, inlen, n, secret);
  if (n > 4) return sample_ways<8>(xof, draw, rej, out, in, inlen, n, secret);
  if (n > 1 && four_streams_cost_one()) {
    return sample_ways<4>(xof, draw, rej, out, in, inlen, n, secret);
  }
  uint8_t buf[kMaxFirstBytes];
  const uint32_t first = draw.first_blocks * xof.rate;
  for (uint32_t j = 0; j < n; ++j) {
    keccak_state state;
    xof.absorb(&state, in[j], inlen);
    xof.squeeze(buf, draw.first_blocks, &state);
    uint32_t ctr = rej(out[j]->coeffs, kN, buf, first);
    while (ctr < kN) {
      xof.squeeze(buf, 1, &state);
      ctr += rej(out[j]->coeffs + ctr, kN - ctr, buf, draw.extra_bytes);
    }
    if (secret) jvop::secure_wipe(&state, sizeof state);
  }
  if (secret) jvop::secure_wipe(buf, sizeof buf);
}

// The seed of a short polynomial: rho' and the nonce byte.
struct EtaInput {
  uint8_t bytes[kSeedBytes + 1];
};

// The seed of a mask polynomial: key || mu and the nonce, low byte first.
struct Gamma1Input {
  uint8_t bytes[kGamma1SeedBytes + 2];
};

void sample_eta_group(poly *const *out, const EtaInput *in, uint32_t n, uint32_t eta) {
  const Kernels &kern = kernels();
  const uint8_t *src[kMaxStreams];
  for (uint32_t j = 0; j < n; ++j) src[j] = in[j].bytes;
  sample_streams(
      kShake256Xof, Draw{kEtaBlocks, kShake256Rate},
      [&](uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen) {
        return kern.rej_eta(a, len, buf, buflen, eta);
      },
      out, src, sizeof in[0].bytes, n, true);
}

void sample_gamma1_group(poly *const *out, const Gamma1Input *in, uint32_t n) {
  const Kernels &kern = kernels();
  const uint8_t *src[kMaxStreams];
  for (uint32_t j = 0; j < n; ++j) src[j] = in[j].bytes;
  sample_streams(kShake256Xof, Draw{kGamma1Blocks, kGamma1ExtraBytes}, kern.rej_gamma1, out, src,
                 sizeof in[0].bytes, n, true);
}

// set_gamma1_input fills in with the seed and nonce in place: an input
// returned by value may leave an unwiped temporary copy of the secret seed
// on the stack.
void set_gamma1_input(Gamma1Input *in, const uint8_t seed[kGamma1SeedBytes], uint16_t nonce) {
  std::memcpy(in->bytes, seed, kGamma1SeedBytes);
  in->bytes[kGamma1SeedBytes] = static_cast<uint8_t>(nonce);
  in->bytes[kGamma1SeedBytes + 1] = static_cast<uint8_t>(nonce >> 8);
}

}  // namespace

bool four_streams_cost_one() { return jvop::pq_isa_active() != jvop::pq_isa::portable; }

uint32_t rej_uniform(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen) {
  return kernels().rej_uniform(a, len, buf, buflen);
}

uint32_t rej_eta(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen, uint32_t eta) {
  // Intended: a diagnostic, not an abort, for an eta no mode has; the 4-bit
  // rule then applies (every kernel takes a 4-bit candidate x <= 2 eta).
  if (eta > 7) std::perror("rej_eta() assumes ETA <= 7\n");
  return kernels().rej_eta(a, len, buf, buflen, eta);
}

uint32_t rej_gamma1(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen) {
  return kernels().rej_gamma1(a, len, buf, buflen);
}

namespace {

// take_uniform8 writes the eight candidates of 24 stream bytes, given as
// three little-endian words, to a[0 ... 7] and returns how many of them are
// below q: each is written where the next one would go and kept by
// advancing past it, so a[n ... 7] hold rejected candidates afterwards.
inline uint32_t take_uniform8(uint32_t *a, uint64_t w0, uint64_t w1, uint64_t w2) {
  constexpr uint64_t kMask = 0x7FFFFF;
  const uint32_t t[8] = {
      static_cast<uint32_t>(w0 & kMask),
      static_cast<uint32_t>((w0 >> 24) & kMask),
      static_cast<uint32_t>(((w0 >> 48) | (w1 << 16)) & kMask),
      static_cast<uint32_t>((w1 >> 8) & kMask),
      static_cast<uint32_t>((w1 >> 32) & kMask),
      static_cast<uint32_t>(((w1 >> 56) | (w2 << 8)) & kMask),
      static_cast<uint32_t>((w2 >> 16) & kMask),
      static_cast<uint32_t>((w2 >> 40) & kMask),
  };
  uint32_t n = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (t[i] < kQ) a[n++] = t[i];
  }
  return n;
}

}  // namespace

uint32_t detail::rej_uniform_portable(uint32_t *a, uint32_t len, const uint8_t *buf,
                                      uint32_t buflen) {
  using jvop::keccak::load64;
  uint32_t ctr = 0, pos = 0;
  // Eight candidates (24 bytes, three words) at a time while a has room for
  // all of them; then one at a time.
  for (; ctr + 8 <= len && pos + 24 <= buflen; pos += 24) {
    ctr += take_uniform8(a + ctr, load64(buf + pos), load64(buf + pos + 8), load64(buf + pos + 16));
  }
  for (; ctr < len && pos + 3 <= buflen; pos += 3) {
    const uint32_t t = buf[pos] | (uint32_t{buf[pos + 1]} << 8) |
                       ((uint32_t{buf[pos + 2]} & 0x7F) << 16);
    if (t < kQ) a[ctr++] = t;
  }
  return ctr;
}

namespace {

// uniform_from_lanes fills a from the SHAKE128 stream of in as the portable
// rej_uniform reads it, but takes the candidates straight from the lanes of
// the state after each permutation instead of from squeezed bytes: a block
// is 21 lanes, seven groups of three words, and the lanes are the
// little-endian words of the stream.
void uniform_from_lanes(poly *a, const uint8_t *in, uint64_t inlen) {
  static_assert(kShake128Rate == 7 * 24);
  keccak_state state;
  shake128_absorb(&state, in, inlen);
  uint32_t ctr = 0;
  while (ctr < kN) {
    keccak_f1600(&state);
    for (uint32_t i = 0; i < kShake128Rate / 8 && ctr < kN; i += 3) {
      const uint64_t *w = state.s + i;
      if (ctr + 8 <= kN) {
        ctr += take_uniform8(a->coeffs + ctr, w[0], w[1], w[2]);
        continue;
      }
      uint32_t t[8];
      const uint32_t n = take_uniform8(t, w[0], w[1], w[2]);
      for (uint32_t j = 0; j < n && ctr < kN; ++j) a->coeffs[ctr++] = t[j];
    }
  }
}

}  // namespace

void expand_matrix(poly *A, const uint8_t rho[kSeedBytes], const Params &p) {
  const Kernels &kern = kernels();
  const uint32_t entries = p.k * p.l, group = group_size();
  if (!four_streams_cost_one()) {
    // The portable path runs every stream on a sponge of its own (see
    // sample_streams), and the portable rej_uniform reads its bytes as
    // words: the two meet in the lanes, without a buffer between them.
    uint8_t in[kSeedBytes + 1];
    std::memcpy(in, rho, kSeedBytes);
    for (uint32_t i = 0; i < p.k; ++i) {
      for (uint32_t j = 0; j < p.l; ++j) {
        in[kSeedBytes] = static_cast<uint8_t>(i + 16 * j);
        uniform_from_lanes(&A[i * kMaxL + j], in, sizeof in);
      }
    }
    return;
  }
  for (uint32_t e = 0; e < entries; e += group) {
    const uint32_t n = entries - e < group ? entries - e : group;
    uint8_t in[kMaxStreams][kSeedBytes + 1];
    const uint8_t *src[kMaxStreams];
    poly *out[kMaxStreams];
    for (uint32_t g = 0; g < n; ++g) {
      const uint32_t i = (e + g) / p.l, j = (e + g) % p.l;
      std::memcpy(in[g], rho, kSeedBytes);
      in[g][kSeedBytes] = static_cast<uint8_t>(i + 16 * j);
      src[g] = in[g];
      out[g] = &A[i * kMaxL + j];
    }
    sample_streams(kShake128Xof, Draw{kMatrixBlocks, kShake128Rate}, kern.rej_uniform, out, src,
                   kSeedBytes + 1, n, false);
  }
}

uint32_t detail::rej_eta_portable(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen,
                                  uint32_t eta) {
  // eta <= 3: bits 0-2 and 5-7 of each byte (bits 3 and 4 are not used);
  // otherwise the two nibbles.
  const uint32_t low_mask = eta <= 3 ? 7 : 15;
  const uint32_t high_shift = eta <= 3 ? 5 : 4;
  const uint32_t bound = 2 * eta;
  uint32_t ctr = 0, pos = 0;
  // Eight bytes at a time while a has room for all their 16 candidates,
  // without a branch on the candidates: each is written where the next one
  // would go and kept by advancing past it (about one in eight is dropped
  // at random, too often for a branch to be predicted).
  for (; ctr + 16 <= len && pos + 8 <= buflen; pos += 8) {
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t x0 = buf[pos + i] & low_mask;
      const uint32_t x1 = buf[pos + i] >> high_shift;
      a[ctr] = kQ + eta - x0;
      ctr += x0 <= bound;
      a[ctr] = kQ + eta - x1;
      ctr += x1 <= bound;
    }
  }
  for (; ctr < len && pos < buflen; ++pos) {
    const uint32_t x0 = buf[pos] & low_mask;
    const uint32_t x1 = buf[pos] >> high_shift;
    if (x0 <= bound) a[ctr++] = kQ + eta - x0;
    if (x1 <= bound && ctr < len) a[ctr++] = kQ + eta - x1;
  }
  return ctr;
}

void sample_eta(poly *a, const uint8_t rho_prime[kSeedBytes], uint8_t nonce, uint32_t eta) {
  EtaInput in;
  std::memcpy(in.bytes, rho_prime, kSeedBytes);
  in.bytes[kSeedBytes] = nonce;
  sample_eta_group(&a, &in, 1, eta);
  jvop::secure_wipe(&in, sizeof in);
}

void sample_secrets(poly *s1, poly *s2, const uint8_t rho_prime[kSeedBytes], const Params &p) {
  const uint32_t count = p.l + p.k, group = group_size();
  for (uint32_t first = 0; first < count; first += group) {
    const uint32_t n = count - first < group ? count - first : group;
    EtaInput in[kMaxStreams];
    poly *out[kMaxStreams];
    for (uint32_t g = 0; g < n; ++g) {
      const uint32_t nonce = first + g;
      std::memcpy(in[g].bytes, rho_prime, kSeedBytes);
      in[g].bytes[kSeedBytes] = static_cast<uint8_t>(nonce);
      out[g] = nonce < p.l ? &s1[nonce] : &s2[nonce - p.l];
    }
    sample_eta_group(out, in, n, p.eta);
    jvop::secure_wipe(in, sizeof in);
  }
}

uint32_t detail::rej_gamma1_portable(uint32_t *a, uint32_t len, const uint8_t *buf,
                                     uint32_t buflen) {
  constexpr uint32_t kBound = 2 * kGamma1 - 2;    // 1047550
  constexpr uint32_t kOffset = kQ + kGamma1 - 1;  // 8904192
  uint32_t ctr = 0, pos = 0;
  // Which candidates are dropped tells nothing about the values taken.
  // Four groups (eight candidates) at a time while they fit into both
  // buffers, so the bounds are tested once per 20 bytes; then one at a time.
  while (ctr + 8 <= len && pos + 20 <= buflen) {
    for (uint32_t i = 0; i < 4; ++i, pos += 5) {
      const uint8_t *b = buf + pos;
      const uint32_t x0 = b[0] | (uint32_t{b[1]} << 8) | ((uint32_t{b[2]} & 15) << 16);
      const uint32_t x1 = (b[2] >> 4) | (uint32_t{b[3]} << 4) | (uint32_t{b[4]} << 12);
      if (jvop::declassified(x0 <= kBound)) a[ctr++] = kOffset - x0;
      if (jvop::declassified(x1 <= kBound)) a[ctr++] = kOffset - x1;
    }
  }
  for (; ctr < len && pos + 5 <= buflen; pos += 5) {
    const uint8_t *b = buf + pos;
    const uint32_t x0 = b[0] | (uint32_t{b[1]} << 8) | ((uint32_t{b[2]} & 15) << 16);
    const uint32_t x1 = (b[2] >> 4) | (uint32_t{b[3]} << 4) | (uint32_t{b[4]} << 12);
    if (jvop::declassified(x0 <= kBound)) a[ctr++] = kOffset - x0;
    if (jvop::declassified(x1 <= kBound) && ctr < len) a[ctr++] = kOffset - x1;
  }
  return ctr;
}

void sample_gamma1(poly *a, const uint8_t seed[kGamma1SeedBytes], uint16_t nonce) {
  Gamma1Input in;
  set_gamma1_input(&in, seed, nonce);
  sample_gamma1_group(&a, &in, 1);
  jvop::secure_wipe(&in, sizeof in);
}

void sample_mask(poly *y, uint32_t count, const uint8_t seed[kGamma1SeedBytes],
                 uint16_t first_nonce) {
  const uint32_t group = group_size();
  for (uint32_t first = 0; first < count; first += group) {
    const uint32_t n = count - first < group ? count - first : group;
    Gamma1Input in[kMaxStreams];
    poly *out[kMaxStreams];
    for (uint32_t g = 0; g < n; ++g) {
      set_gamma1_input(&in[g], seed, static_cast<uint16_t>(first_nonce + first + g));
      out[g] = &y[first + g];
    }
    sample_gamma1_group(out, in, n);
    jvop::secure_wipe(in, sizeof in);
  }
}

namespace {

// challenge_input writes mu || w1 packed, the input of the challenge's
// stream, and returns its length.
uint32_t challenge_input(uint8_t in[kChallengeInputBytes], const uint8_t mu[kDigestBytes],
                         const poly *w1, const Params &p) {
  std::memcpy(in, mu, kDigestBytes);
  for (uint32_t i = 0; i < p.k; ++i) {
    polyw1_pack(in + kDigestBytes + i * kPolyW1PackedBytes, &w1[i]);
  }
  return kDigestBytes + p.k * kPolyW1PackedBytes;
}

// challenge_from sets c from the challenge's stream: buf holds its first
// block, state the sponge that continues it.
void challenge_from(poly *c, uint8_t buf[kShake256Rate], keccak_state *state) {
  // The challenge is public: a hash of the commitment, and part of the
  // signature of the attempt that is kept.
  JVOP_DECLASSIFY(buf, kShake256Rate);

  uint64_t signs = 0;
  for (uint32_t i = 0; i < 8; ++i) signs |= static_cast<uint64_t>(buf[i]) << (8 * i);
  uint32_t pos = 8;
  std::memset(c->coeffs, 0, sizeof c->coeffs);
  // Inside-out Fisher-Yates shuffle over positions 196 ... 255.
  for (uint32_t i = kN - kChallengeWeight; i < kN; ++i) {
    uint32_t b;
    do {
      if (pos >= kShake256Rate) {
        shake256_squeeze_blocks(buf, 1, state);
        JVOP_DECLASSIFY(buf, kShake256Rate);
        pos = 0;
      }
      b = buf[pos++];
    } while (b > i);
    c->coeffs[i] = c->coeffs[b];
    // 1 or q - 1 by arithmetic: a branch on the sign bit, taken half the
    // time at random, costs more than the rest of the step.
    const uint32_t negative = static_cast<uint32_t>(signs & 1);
    c->coeffs[b] = 1 + ((0u - negative) & (kQ - 2));
    signs >>= 1;
  }
}

// word(state, j, i) is word i of lane j of a four- or five-way state.
uint64_t &word(keccak_state_x4 &state, uint32_t j, uint32_t i) { return state.s[i][j]; }
uint64_t &word(keccak_state_x5 &state, uint32_t j, uint32_t i) {
  return j < 4 ? state.v.s[i][j] : state.one.s[i];
}

// absorb_block xors block t of the SHAKE256 input in (len bytes, padded as
// keccak_absorb pads it) into lane j of state, for t <= len / rate.
template <typename State>
void absorb_block(State *state, uint32_t j, const uint8_t *in, uint32_t len, uint32_t t) {
  using jvop::keccak::load64;
  constexpr uint32_t kRate = kShake256Rate;
  const uint32_t start = t * kRate;
  if (len - start >= kRate) {
    for (uint32_t i = 0; i < kRate / 8; ++i) word(*state, j, i) ^= load64(in + start + 8 * i);
    return;
  }
  uint8_t block[kRate] = {0};
  const uint32_t rest = len - start;
  if (rest != 0) std::memcpy(block, in + start, rest);
  block[rest] = jvop::keccak::kShakeDomain;
  block[kRate - 1] |= 0x80;
  for (uint32_t i = 0; i < kRate / 8; ++i) word(*state, j, i) ^= load64(block + 8 * i);
  jvop::secure_wipe(block, sizeof block);
}

// squeeze_lane writes the rate bytes of lane j of state to out.
template <typename State>
void squeeze_lane(uint8_t *out, State &state, uint32_t j) {
  for (uint32_t i = 0; i < kShake256Rate / 8; ++i) {
    jvop::keccak::store64(out + 8 * i, word(state, j, i));
  }
}

// The lanes of a sponge shared by the challenge and masks: the four-way one
// runs the challenge in lane 0 and three masks in lanes 1 ... 3; the
// five-way one four masks in its vector lanes 0 ... 3 and the challenge in
// its fifth, whose state then goes on alone as it is.
template <typename State>
struct Shared;

template <>
struct Shared<keccak_state_x4> {
  static constexpr uint32_t kChallengeLane = 0, kFirstMaskLane = 1, kMasks = 3;
  static void permute(keccak_state_x4 *state) { keccak_f1600_x4(state); }
};

template <>
struct Shared<keccak_state_x5> {
  static constexpr uint32_t kChallengeLane = 4, kFirstMaskLane = 0, kMasks = 4;
  static void permute(keccak_state_x5 *state) { x5().permute(state); }
};
static_assert(Shared<keccak_state_x5>::kMasks == kMaxChallengeMasks);

template <typename State>
void challenge_with_masks_in(poly *c, const uint8_t mu[kDigestBytes], const poly *w1,
                             const Params &p, poly *y, uint32_t count,
                             const uint8_t seed[kGamma1SeedBytes], uint16_t first_nonce) {
  using Lanes = Shared<State>;
  constexpr uint32_t kRate = kShake256Rate;
  uint8_t in[kChallengeInputBytes];
  const uint32_t len = challenge_input(in, mu, w1, p);
  const uint32_t c_blocks = len / kRate + 1;  // the last one padded
  const uint32_t steps = c_blocks > kGamma1Blocks ? c_blocks : kGamma1Blocks;

  struct Locals {
    State state;
    Gamma1Input seeds[Lanes::kMasks];
    uint8_t out[Lanes::kMasks][kGamma1Blocks * kShake256Rate];
  };
  Locals loc;
  jvop::wiper<Locals> wipe(loc);
  std::memset(&loc.state, 0, sizeof loc.state);
  for (uint32_t j = 0; j < count; ++j) {
    set_gamma1_input(&loc.seeds[j], seed, static_cast<uint16_t>(first_nonce + j));
    absorb_block(&loc.state, Lanes::kFirstMaskLane + j, loc.seeds[j].bytes,
                 sizeof loc.seeds[j].bytes, 0);
  }

  // Each lane runs its sponge as the single sponge runs it: after the
  // permutation of step t the challenge has absorbed its block t and the
  // masks have their output block t. The challenge's sponge goes on alone
  // from its first output.
  uint8_t cbuf[kRate];
  keccak_state cstate;
  for (uint32_t t = 0; t < steps; ++t) {
    if (t < c_blocks) absorb_block(&loc.state, Lanes::kChallengeLane, in, len, t);
    Lanes::permute(&loc.state);
    if (t == c_blocks - 1) {
      squeeze_lane(cbuf, loc.state, Lanes::kChallengeLane);
      for (uint32_t i = 0; i < 25; ++i) cstate.s[i] = word(loc.state, Lanes::kChallengeLane, i);
    }
    if (t < kGamma1Blocks) {
      for (uint32_t j = 0; j < count; ++j) {
        squeeze_lane(loc.out[j] + t * kRate, loc.state, Lanes::kFirstMaskLane + j);
      }
    }
  }

  const Kernels &kern = kernels();
  for (uint32_t j = 0; j < count; ++j) {
    // Should the first blocks not hold 256 coefficients (less than once in
    // 2^80), the mask is drawn again on a sponge of its own, which reads the
    // same stream on.
    const uint32_t ctr = kern.rej_gamma1(y[j].coeffs, kN, loc.out[j], sizeof loc.out[j]);
    if (jvop::declassified(ctr < kN))
      sample_gamma1(&y[j], seed, static_cast<uint16_t>(first_nonce + j));
  }
  challenge_from(c, cbuf, &cstate);
}

}  // namespace

void challenge(poly *c, const uint8_t mu[kDigestBytes], const poly *w1, const Params &p) {
  uint8_t in[kChallengeInputBytes];
  const uint32_t len = challenge_input(in, mu, w1, p);
  uint8_t buf[kShake256Rate];
  keccak_state state;
  shake256_absorb(&state, in, len);
  shake256_squeeze_blocks(buf, 1, &state);
  challenge_from(c, buf, &state);
}

uint32_t challenge_masks() { return five_ways() ? 4 : 3; }

void challenge_with_masks(poly *c, const uint8_t mu[kDigestBytes], const poly *w1, const Params &p,
                          poly *y, uint32_t count, const uint8_t seed[kGamma1SeedBytes],
                          uint16_t first_nonce) {
  if (five_ways()) {
    challenge_with_masks_in<keccak_state_x5>(c, mu, w1, p, y, count, seed, first_nonce);
  } else {
    challenge_with_masks_in<keccak_state_x4>(c, mu, w1, p, y, count, seed, first_nonce);
  }
}

}  // namespace dilithium
