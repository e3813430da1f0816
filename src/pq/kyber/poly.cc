// poly.cc - polynomial arithmetic, noise sampling and encodings.
#include "pq/kyber/poly.h"

#include "common/secure_wipe.h"
#include "pq/kyber/kernels.h"
#include "pq/kyber/ntt.h"
#include "pq/kyber/reduce.h"
#include "pq/kyber/sample.h"

namespace {

// Bridges two number formats: polynomials hold unsigned, partly reduced residues, while the kernel
// table works on signed 16-bit arrays. Encoders convert into a stack array and hand it to a
// kernel; decoders run the kernel first and copy back. Addition, subtraction and the transforms
// stay on unsigned values and skip the kernels.
constexpr uint32_t kThreeQ = 3 * kKyberQ;  // 23043

const kyber_kernels &kern = kyber_kernels_portable;

// as_signed gives the kernels the canonical-equivalent signed form of an
// unsigned polynomial: a Barrett step leaves at most 11768, which 16 signed
// bits hold, and the encoders freeze what they are given.
void as_signed(int16_t out[kKyberN], const kyber_poly *a) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    // Reducing before the cast keeps the residue: 65535 becomes 65535 - 7 * 7681 = 11768, whereas
    // a bare cast would give -1, a different residue.
    out[j] = static_cast<int16_t>(kyber_barrett_reduce(a->coeffs[j]));
  }
}

// as_unsigned copies decoded values, all in [0, 8191], back.
void as_unsigned(kyber_poly *r, const int16_t in[kKyberN]) {
  for (unsigned j = 0; j < kKyberN; ++j) r->coeffs[j] = static_cast<uint16_t>(in[j]);
}

}  // namespace

void kyber_poly_add(kyber_poly *r, const kyber_poly *a, const kyber_poly *b) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    // The sum is cut to 16 bits before reduction, so a + b must stay below 2^16; two
    // Barrett-reduced inputs reach at most 23536.
    r->coeffs[j] = kyber_barrett_reduce(static_cast<uint16_t>(a->coeffs[j] + b->coeffs[j]));
  }
}

void kyber_poly_sub(kyber_poly *r, const kyber_poly *a, const kyber_poly *b) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    // Adding 3q keeps the difference non-negative for b up to 23043: 0 - 11768 gives 11275, then
    // 3594 after reduction.
    r->coeffs[j] = kyber_barrett_reduce(
        static_cast<uint16_t>(a->coeffs[j] + kThreeQ - b->coeffs[j]));
  }
}

void kyber_poly_ntt(kyber_poly *p) { kyber_ntt(p->coeffs); }

void kyber_poly_invntt(kyber_poly *p) { kyber_invntt(p->coeffs); }

void kyber_poly_getnoise(kyber_poly *r, const uint8_t seed[kKyberSymBytes], uint8_t nonce,
                         const kyber_params &p) {
  // Samples land directly in r's own storage, viewed as signed, and are shifted in place below.
  int16_t *out = reinterpret_cast<int16_t *>(r->coeffs);
  kyber_sampling s;
  s.noise = &out;
  s.noise_count = 1;
  s.noise_seed = seed;
  s.first_nonce = nonce;
  kyber_sample(s, p, kern);
  // The signed sample a - b in [-5, 5] becomes a - b + q.
  for (unsigned j = 0; j < kKyberN; ++j) {
    // Adding q makes negative samples valid unsigned residues: -5 is stored as 7676, 5 as 7686.
    r->coeffs[j] = static_cast<uint16_t>(out[j] + static_cast<int16_t>(kKyberQ));
  }
}

void kyber_poly_frommsg(kyber_poly *r, const uint8_t msg[kKyberSymBytes]) {
  int16_t t[kKyberN];
  kern.frommsg(t, msg);
  as_unsigned(r, t);
}

void kyber_poly_tomsg(uint8_t msg[kKyberSymBytes], const kyber_poly *a) {
  int16_t t[kKyberN];
  as_signed(t, a);
  kern.tomsg(msg, t);
  // The array determines the message, so it is cleared before returning.
  jvop::secure_wipe(t, sizeof t);
}

void kyber_poly_compress(uint8_t out[kKyberPolyCompressedBytes], const kyber_poly *a) {
  int16_t t[kKyberN];
  as_signed(t, a);
  kern.compress3(out, t);
}

void kyber_poly_decompress(kyber_poly *r, const uint8_t in[kKyberPolyCompressedBytes]) {
  int16_t t[kKyberN];
  kern.decompress3(t, in);
  as_unsigned(r, t);
}

void kyber_poly_compress11(uint8_t out[kKyberPolyVecCompressedBytes], const kyber_poly *a) {
  int16_t t[kKyberN];
  as_signed(t, a);
  kern.compress11(out, t);
}

void kyber_poly_decompress11(kyber_poly *r, const uint8_t in[kKyberPolyVecCompressedBytes]) {
  int16_t t[kKyberN];
  kern.decompress11(t, in);
  as_unsigned(r, t);
}

void kyber_poly_tobytes(uint8_t out[kKyberPolyBytes], const kyber_poly *a) {
  int16_t t[kKyberN];
  as_signed(t, a);
  kern.tobytes(out, t);
  jvop::secure_wipe(t, sizeof t);
}

void kyber_poly_frombytes(kyber_poly *r, const uint8_t in[kKyberPolyBytes]) {
  int16_t t[kKyberN];
  kern.frombytes(t, in);
  // A 13-bit field can exceed q - 1: 8191 is kept as is and written back by tobytes as 510.
  as_unsigned(r, t);
  jvop::secure_wipe(t, sizeof t);
}
