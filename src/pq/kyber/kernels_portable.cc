// kernels_portable.cc - the plain C++ kernels, the reference for every other
// path and what targets without a SIMD path (the big-endian ones) run.
//
// The loops over contiguous coefficients are written so that the compiler
// can vectorise them for the baseline instruction set; the arithmetic is that
// of mont16.h, lane for lane the same as the vector paths.
#include <array>
#include <cstddef>

#include "common/secure_wipe.h"
#include "pq/kyber/kernels.h"
#include "pq/kyber/mont16.h"

using namespace kyber16;

namespace {

inline void forward_butterfly(int16_t &lo, int16_t &hi, int16_t w, int16_t w_qinv) {
  const int16_t t = montmul_pre(hi, w, w_qinv);
  hi = static_cast<int16_t>(lo - t);
  lo = static_cast<int16_t>(lo + t);
}

inline void inverse_butterfly(int16_t &lo, int16_t &hi, int16_t w, int16_t w_qinv, bool reduce) {
  const int16_t sum = static_cast<int16_t>(lo + hi);
  hi = montmul_pre(static_cast<int16_t>(lo - hi), w, w_qinv);
  lo = reduce ? barrett(sum) : sum;
}

void reduce_all(int16_t p[kKyberN]) {
  for (unsigned j = 0; j < kKyberN; ++j) p[j] = barrett(p[j]);
}

// Levels of distance d >= 8: block b of 2d coefficients pairs p[2db + j]
// with p[2db + d + j] under entry 2^(7-L) + b, a contiguous loop over j.
template <int kLevel>
void ntt_wide(int16_t p[kKyberN]) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned b = 0; b < kKyberN / (2 * d); ++b) {
    const twiddle w = kZetas[(128u >> kLevel) + b];
    int16_t *lo = p + 2 * d * b;
    for (unsigned j = 0; j < d; ++j) forward_butterfly(lo[j], lo[j + d], w.w, w.w_qinv);
  }
}

template <int kLevel>
void invntt_wide(int16_t p[kKyberN], bool reduce) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned b = 0; b < kKyberN / (2 * d); ++b) {
    const twiddle w = kZetasInv[(128u >> kLevel) + b];
    int16_t *lo = p + 2 * d * b;
    for (unsigned j = 0; j < d; ++j) inverse_butterfly(lo[j], lo[j + d], w.w, w.w_qinv, reduce);
  }
}

// Levels of distance 4, 2 and 1 pair coefficients inside each block of 8.
// They run on the transposed 8 x 32 view (row c holds coefficient c of
// every block of 8: t[c][b] = p[8b + c]), so each row pair is again a
// contiguous loop over the 32 blocks; lane b of rows c and c + d is in
// block (8b + c) / 2d, so its twiddle is entry 2^(7-L) + b (4 / d) + c / 2d.
// Row group g = c / 2d; the groups of levels 2, 1, 0 follow one another.
using Rows = int16_t[8][32];

struct row_twiddles {
  int16_t w[7][32];
  int16_t w_qinv[7][32];
};

constexpr unsigned first_row_group(int level) {
  return (1u << (2 - level)) - 1;
}  // 0, 1, 3 for L = 2, 1, 0

constexpr row_twiddles make_row_twiddles(const std::array<twiddle, 256> &zetas) {
  row_twiddles t{};
  for (int level = 2; level >= 0; --level) {
    const unsigned d = 1u << level;
    for (unsigned g = 0; g < 8 / (2 * d); ++g) {
      for (unsigned b = 0; b < 32; ++b) {
        const twiddle z = zetas[(128u >> level) + b * (4 / d) + g];
        t.w[first_row_group(level) + g][b] = z.w;
        t.w_qinv[first_row_group(level) + g][b] = z.w_qinv;
      }
    }
  }
  return t;
}

constexpr row_twiddles kRowZetas = make_row_twiddles(kZetas);
constexpr row_twiddles kRowZetasInv = make_row_twiddles(kZetasInv);

void transpose_in(Rows &t, const int16_t p[kKyberN]) {
  for (unsigned b = 0; b < 32; ++b) {
    for (unsigned c = 0; c < 8; ++c) t[c][b] = p[8 * b + c];
  }
}

void transpose_out(int16_t p[kKyberN], const Rows &t) {
  for (unsigned b = 0; b < 32; ++b) {
    for (unsigned c = 0; c < 8; ++c) p[8 * b + c] = t[c][b];
  }
}

template <int kLevel>
void ntt_rows(Rows &t) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned g = 0; g < 8 / (2 * d); ++g) {
    const int16_t *w = kRowZetas.w[first_row_group(kLevel) + g];
    const int16_t *wq = kRowZetas.w_qinv[first_row_group(kLevel) + g];
    for (unsigned c = 2 * d * g; c < 2 * d * g + d; ++c) {
      for (unsigned b = 0; b < 32; ++b) forward_butterfly(t[c][b], t[c + d][b], w[b], wq[b]);
    }
  }
}

template <int kLevel>
void invntt_rows(Rows &t, bool reduce) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned g = 0; g < 8 / (2 * d); ++g) {
    const int16_t *w = kRowZetasInv.w[first_row_group(kLevel) + g];
    const int16_t *wq = kRowZetasInv.w_qinv[first_row_group(kLevel) + g];
    for (unsigned c = 2 * d * g; c < 2 * d * g + d; ++c) {
      for (unsigned b = 0; b < 32; ++b) {
        inverse_butterfly(t[c][b], t[c + d][b], w[b], wq[b], reduce);
      }
    }
  }
}

// Transform levels after which every coefficient gets a Barrett step. The
// forward butterfly adds at most 3842 + |x| 3840 / 2^16 per level, so from
// inputs of 8192 four levels stay below 27060 and four more from a centred
// value below 21600; the inverse butterfly doubles its sum, so the sums of
// levels 1, 3 and 5 are reduced (they reach 15360, 18968 and 19816).
void ntt(int16_t p[kKyberN]) {
  ntt_wide<7>(p);
  ntt_wide<6>(p);
  ntt_wide<5>(p);
  ntt_wide<4>(p);
  reduce_all(p);
  ntt_wide<3>(p);
  Rows t;
  transpose_in(t, p);
  ntt_rows<2>(t);
  ntt_rows<1>(t);
  ntt_rows<0>(t);
  transpose_out(p, t);
  jvop::secure_wipe(t, sizeof t);  // a secret vector's transform passes here
  reduce_all(p);
}

void invntt(int16_t p[kKyberN]) {
  Rows t;
  transpose_in(t, p);
  invntt_rows<0>(t, false);
  invntt_rows<1>(t, true);
  invntt_rows<2>(t, false);
  transpose_out(p, t);
  jvop::secure_wipe(t, sizeof t);
  invntt_wide<3>(p, true);
  invntt_wide<4>(p, false);
  invntt_wide<5>(p, true);
  invntt_wide<6>(p, false);
  constexpr unsigned kHalf = kKyberN / 2;
  for (unsigned j = 0; j < kHalf; ++j) {
    const int16_t a = p[j], b = p[j + kHalf];
    p[j] = montmul_pre(static_cast<int16_t>(a + b), kInvLastLo.w, kInvLastLo.w_qinv);
    p[j + kHalf] = montmul_pre(static_cast<int16_t>(a - b), kInvLastHi.w, kInvLastHi.w_qinv);
  }
}

void basemul_acc(int16_t r[kKyberN], const kyber_spoly *a, const kyber_spoly *b, uint32_t k) {
  // Each term is at most 3842 + 8192 * 7680 / 2^16 < 4803: four fit in 16 bits.
  int16_t acc[kKyberN] = {0};
  for (uint32_t i = 0; i < k; ++i) {
    for (unsigned j = 0; j < kKyberN; ++j) {
      acc[j] = static_cast<int16_t>(acc[j] + montmul(a[i].coeffs[j], b[i].coeffs[j]));
    }
  }
  for (unsigned j = 0; j < kKyberN; ++j) r[j] = barrett(acc[j]);
  jvop::secure_wipe(acc, sizeof acc);
}

// pack writes 8 values of kBits bits each as kBits bytes of the bit stream.
template <unsigned kBits>
void pack(uint8_t *out, const uint32_t v[8]) {
  uint32_t acc = 0;
  unsigned have = 0;
  for (unsigned i = 0; i < 8; ++i) {
    acc |= v[i] << have;
    have += kBits;
    while (have >= 8) {
      *out++ = static_cast<uint8_t>(acc);
      acc >>= 8;
      have -= 8;
    }
  }
}

// unpack reads 8 values of kBits bits each from kBits bytes.
template <unsigned kBits>
void unpack(uint32_t v[8], const uint8_t *in) {
  uint32_t acc = 0;
  unsigned have = 0;
  for (unsigned i = 0; i < 8; ++i) {
    while (have < kBits) {
      acc |= uint32_t{*in++} << have;
      have += 8;
    }
    v[i] = acc & ((1u << kBits) - 1);
    acc >>= kBits;
    have -= kBits;
  }
}

// compress maps the canonical value x of a to round(2^kBits x / q) mod
// 2^kBits; (q - 1) / 2 = 3840 rounds to nearest (q is odd: there are no ties).
template <unsigned kBits>
uint32_t compress(int16_t a) {
  const uint32_t x = static_cast<uint32_t>(freeze(a));
  return (((x << kBits) + static_cast<uint32_t>(kHalfQ)) / kKyberQ) & ((1u << kBits) - 1);
}

// decompress maps t to round(q t / 2^kBits), halves rounded up.
template <unsigned kBits>
int16_t decompress(uint32_t t) {
  return static_cast<int16_t>((t * kKyberQ + (1u << (kBits - 1))) >> kBits);
}

template <unsigned kBits>
void compress_poly(uint8_t *out, const int16_t a[kKyberN]) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    for (unsigned j = 0; j < 8; ++j) v[j] = compress<kBits>(a[8 * i + j]);
    pack<kBits>(out + kBits * i, v);
  }
}

template <unsigned kBits>
void decompress_poly(int16_t r[kKyberN], const uint8_t *in) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    unpack<kBits>(v, in + kBits * i);
    for (unsigned j = 0; j < 8; ++j) r[8 * i + j] = decompress<kBits>(v[j]);
  }
}

void compress11(uint8_t out[kKyberPolyVecCompressedBytes], const int16_t a[kKyberN]) {
  compress_poly<11>(out, a);
}
void decompress11(int16_t r[kKyberN], const uint8_t in[kKyberPolyVecCompressedBytes]) {
  decompress_poly<11>(r, in);
}
void compress3(uint8_t out[kKyberPolyCompressedBytes], const int16_t a[kKyberN]) {
  compress_poly<3>(out, a);
}
void decompress3(int16_t r[kKyberN], const uint8_t in[kKyberPolyCompressedBytes]) {
  decompress_poly<3>(r, in);
}

void tobytes(uint8_t out[kKyberPolyBytes], const int16_t a[kKyberN]) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    for (unsigned j = 0; j < 8; ++j) v[j] = static_cast<uint32_t>(freeze(a[8 * i + j]));
    pack<13>(out + 13 * i, v);
  }
}

void frombytes(int16_t r[kKyberN], const uint8_t in[kKyberPolyBytes]) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    unpack<13>(v, in + 13 * i);
    for (unsigned j = 0; j < 8; ++j) r[8 * i + j] = static_cast<int16_t>(v[j]);
  }
}

constexpr int16_t kMsgOne = static_cast<int16_t>((kQ + 1) / 2);  // 3841

void frommsg(int16_t r[kKyberN], const uint8_t msg[kKyberSymBytes]) {
  for (unsigned i = 0; i < kKyberSymBytes; ++i) {
    for (unsigned j = 0; j < 8; ++j) {
      const int16_t mask = static_cast<int16_t>(-((msg[i] >> j) & 1));
      r[8 * i + j] = static_cast<int16_t>(mask & kMsgOne);
    }
  }
}

void tomsg(uint8_t msg[kKyberSymBytes], const int16_t a[kKyberN]) {
  for (unsigned i = 0; i < kKyberSymBytes; ++i) {
    uint8_t byte = 0;
    for (unsigned j = 0; j < 8; ++j) byte |= static_cast<uint8_t>(compress<1>(a[8 * i + j]) << j);
    msg[i] = byte;
  }
}

constexpr uint32_t kCandidateMask = 0x1FFF;  // 13 bits: the smallest power of two above q

unsigned rej_uniform(int16_t *r, unsigned len, const uint8_t *buf, unsigned buflen) {
  unsigned ctr = 0;
  for (unsigned pos = 0; ctr < len && pos + 2 <= buflen; pos += 2) {
    const uint32_t val = (buf[pos] | (uint32_t{buf[pos + 1]} << 8)) & kCandidateMask;
    // Written unconditionally and kept only when accepted: no branch on the
    // candidate, which would mispredict for one in sixteen.
    r[ctr] = static_cast<int16_t>(val);
    ctr += val < kKyberQ;
  }
  return ctr;
}

uint64_t load_le(const uint8_t *p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Four coefficients come from 8 eta bits, i.e. eta bytes. Adding the stream
// shifted by 0 ... eta - 1 under a mask with one bit every eta bits leaves in
// each eta-bit group the number of set bits of that group of the stream (at
// most eta, which always fits in eta >= 3 bits).
template <unsigned kEta>
void cbd_eta(int16_t r[kKyberN], const uint8_t *buf) {
  constexpr uint64_t kOnes = [] {
    uint64_t m = 0;
    for (unsigned g = 0; g < 8; ++g) m |= uint64_t{1} << (kEta * g);
    return m;
  }();
  constexpr uint64_t kField = (uint64_t{1} << kEta) - 1;
  for (unsigned i = 0; i < kKyberN / 4; ++i) {
    const uint64_t t = load_le(buf + kEta * i, kEta);
    uint64_t d = 0;
    for (unsigned j = 0; j < kEta; ++j) d += (t >> j) & kOnes;
    for (unsigned c = 0; c < 4; ++c) {
      const int32_t a = static_cast<int32_t>((d >> (2 * kEta * c)) & kField);
      const int32_t b = static_cast<int32_t>((d >> (2 * kEta * c + kEta)) & kField);
      r[4 * i + c] = static_cast<int16_t>(a - b);
    }
  }
}

void cbd(int16_t r[kKyberN], const uint8_t *buf, uint32_t eta) {
  // eta comes from a parameter set (kyber_params), so it is 3, 4 or 5.
  switch (eta) {
    case 3: cbd_eta<3>(r, buf); break;
    case 4: cbd_eta<4>(r, buf); break;
    default: cbd_eta<5>(r, buf); break;
  }
}

void x4_load(keccak_state_x4 *s, const uint64_t *const words[4], unsigned replace) {
  for (unsigned l = 0; l < 4; ++l) {
    if (words[l] == nullptr) continue;
    const uint64_t keep = (replace >> l) & 1 ? 0 : ~uint64_t{0};
    for (unsigned i = 0; i < 25; ++i) s->s[i][l] = (s->s[i][l] & keep) ^ words[l][i];
  }
}

}  // namespace

const kyber_kernels kyber_kernels_portable = {
    ntt,     invntt,    basemul_acc, compress11, decompress11, compress3, decompress3,
    tobytes, frombytes, frommsg,     tomsg,      rej_uniform,  cbd,       x4_load,
};
