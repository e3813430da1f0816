// Byte formats: polynomial packings, keys and signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bit_stream.h"
#include "pq/dilithium/packing.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/polyvec.h"
#include "test_util.h"

namespace dilithium {
namespace {

using dilithium_test::rng;

using test_common::stream_field;

// A polynomial whose first coefficients are the given edge values, the rest
// drawn from [lo, hi] as integers and stored as q + v for negative v.
poly edge_poly(std::vector<int64_t> edges, int64_t lo, int64_t hi, uint32_t offset) {
  poly p;
  for (uint32_t i = 0; i < kN; ++i) {
    // The modulus hi - lo + 1 makes both limits reachable: for -3 to 3 it is 7, giving lo + 0 to
    // lo + 6.
    const int64_t v = i < edges.size() ? edges[i]
                                       : lo + static_cast<int64_t>(rng()() % uint64_t(hi - lo + 1));
    // With offset 0 a negative v wraps to 2^32 + v, which the caller has to bring back to q + v.
    p.coeffs[i] = static_cast<uint32_t>(offset + v);
  }
  return p;
}

// One row per packed format. The written function states the expected field value independently of
// pack and unpack, so a layout error that both share still shows.
struct Packing {
  const char *name;
  uint32_t bits;
  uint32_t bytes;
  int64_t lo, hi;   // range of the value stored in the coefficient
  uint32_t offset;  // coefficient = offset + value
  void (*pack)(uint8_t *, const poly *);
  void (*unpack)(poly *, const uint8_t *);
  uint32_t (*written)(uint32_t coeff);  // the w-bit value expected
};

// The eta packers take eta as a third argument, which the two-argument pointers in Packing cannot
// carry, so these templates fix it at compile time.
template <uint32_t Eta>
void eta_pack(uint8_t *r, const poly *a) {
  polyeta_pack(r, a, Eta);
}
template <uint32_t Eta>
void eta_unpack(poly *r, const uint8_t *a) {
  polyeta_unpack(r, a, Eta);
}
template <uint32_t Eta>
uint32_t eta_written(uint32_t c) {
  return kQ + Eta - c;
}

// The field holds kGamma1 - 1 - v. A coefficient below kGamma1 is v itself; a larger one stands
// for v = c - q, hence the added kQ.
uint32_t z_written(uint32_t c) { return c < kGamma1 ? kGamma1 - 1 - c : kQ + kGamma1 - 1 - c; }

// Each size is 256 coefficients times the width over 8, as 14 * 256 / 8 = 448 for t0. An offset of
// kQ keeps signed values positive words; z has offset 0 and is reduced in the test instead.
const Packing kPackings[] = {
    {"t1", 9, 288, 0, 511, 0, polyt1_pack, polyt1_unpack, [](uint32_t c) { return c; }},
    {"t0", 14, 448, -8191, 8192, kQ, polyt0_pack, polyt0_unpack,
     [](uint32_t c) { return kQ + 8192 - c; }},
    {"eta3", 3, 96, -3, 3, kQ, eta_pack<3>, eta_unpack<3>, eta_written<3>},
    {"eta5", 4, 128, -5, 5, kQ, eta_pack<5>, eta_unpack<5>, eta_written<5>},
    {"eta6", 4, 128, -6, 6, kQ, eta_pack<6>, eta_unpack<6>, eta_written<6>},
    {"eta7", 4, 128, -7, 7, kQ, eta_pack<7>, eta_unpack<7>, eta_written<7>},
    {"z", 20, 640, -(int64_t{kGamma1} - 1), kGamma1 - 1, 0, polyz_pack, polyz_unpack, z_written},
};

TEST(DilithiumPacking, RoundTripsAtTheRangeLimits) {
  for (const Packing &pk : kPackings) {
    SCOPED_TRACE(pk.name);
    // z coefficients are reduced: a negative v is stored as q + v.
    const bool reduced = pk.offset == 0 && pk.lo < 0;
    // Both limits come twice, at indices 0 and 6 and at 1 and 5, so they also meet different bit
    // alignments within a byte.
    poly a = edge_poly({pk.lo, pk.hi, 0, pk.lo + 1, pk.hi - 1, pk.hi, pk.lo}, pk.lo, pk.hi,
                       pk.offset);
    if (reduced) {
      for (uint32_t &c : a.coeffs) {
        // Only wrapped negatives reach the top half, and adding kQ wraps them again: 0xFFFFFFFF,
        // which is -1, becomes q - 1.
        if (c >= 0x80000000u) c += kQ;
      }
    }
    std::vector<uint8_t> bytes(pk.bytes + 1, 0xEE);
    pk.pack(bytes.data(), &a);
    EXPECT_EQ(bytes[pk.bytes], 0xEE) << "wrote past the packed size";
    for (uint32_t j = 0; j < kN; ++j) {
      ASSERT_EQ(stream_field(bytes.data(), j, pk.bits), pk.written(a.coeffs[j])) << j;
    }
    poly b;
    pk.unpack(&b, bytes.data());
    // Words are compared exactly, not modulo q, so unpack has to restore the same representative,
    // q + v where the format has that offset.
    for (uint32_t j = 0; j < kN; ++j) ASSERT_EQ(b.coeffs[j], a.coeffs[j]) << j;
  }
}

TEST(DilithiumPacking, ValueExamples) {
  poly a{};
  uint8_t buf[640];
  // Only field 0 is read back; the other coefficients stay 0, which lies outside the range of the
  // t0 and eta formats.
  const auto first_value = [&](auto pack, uint32_t coeff, uint32_t bits) {
    a.coeffs[0] = coeff;
    pack(buf, &a);
    return stream_field(buf, 0, bits);
  };
  // The field is 523775 - v, so 0 gives 523775, q - 1 (that is -1) gives 523776 and the largest v
  // gives 0.
  EXPECT_EQ(first_value(polyz_pack, 0, 20), 523775u);
  EXPECT_EQ(first_value(polyz_pack, kQ - 1, 20), 523776u);
  EXPECT_EQ(first_value(polyz_pack, kGamma1 - 1, 20), 0u);
  EXPECT_EQ(first_value(polyt0_pack, kQ + 8192, 14), 0u);
  // 8192 - (-8191) = 16383, the largest 14-bit value, so the t0 range fills its field exactly.
  EXPECT_EQ(first_value(polyt0_pack, kQ - 8191, 14), 16383u);
  EXPECT_EQ(first_value(eta_pack<3>, kQ - 3, 3), 6u);
  EXPECT_EQ(first_value(eta_pack<3>, kQ + 3, 3), 0u);
  EXPECT_EQ(first_value(eta_pack<7>, kQ + 7, 4), 0u);
  EXPECT_EQ(first_value(eta_pack<7>, kQ - 7, 4), 14u);

  // 523776 is 0x7FE00, stored low byte first as 00 FE 07; the high half of the third byte already
  // belongs to the next coefficient.
  uint8_t z[640] = {};
  z[0] = 523776 & 0xFF;
  z[1] = (523776 >> 8) & 0xFF;
  z[2] = (523776 >> 16) & 0x0F;
  poly u;
  polyz_unpack(&u, z);
  EXPECT_EQ(u.coeffs[0], kQ - 1);
  // Every 20-bit value unpacks to a coefficient in [0, q).
  for (uint8_t &b : z) b = 0xFF;
  // The field 1048575 is above 1047550, the largest that packing a z in range writes; it gives
  // 523775 - 1048575 = -524800, which is stored as q - 524800.
  polyz_unpack(&u, z);
  for (uint32_t c : u.coeffs) ASSERT_LT(c, kQ);
}

TEST(DilithiumPacking, ByteLayoutExamples) {
  poly a;
  for (uint32_t i = 0; i < kN; ++i) a.coeffs[i] = (i * 37 + 11) % 512;
  uint8_t t1[288];
  polyt1_pack(t1, &a);
  EXPECT_EQ(t1[1], static_cast<uint8_t>((a.coeffs[0] >> 8) | (a.coeffs[1] << 1)));
  // Eight 9-bit fields fill 9 bytes, so coefficient 8 starts at byte 9. Here the values are 307
  // and 344: the top bit of 307 gives 1, 344 << 1 leaves 176 in the byte, together 177.
  EXPECT_EQ(t1[9 + 1], static_cast<uint8_t>((a.coeffs[8] >> 8) | (a.coeffs[9] << 1)));

  poly t0;
  // Chosen so that field i holds i * 97 % 16384, which lets the expected byte be written from the
  // field values directly.
  for (uint32_t i = 0; i < kN; ++i) t0.coeffs[i] = kQ + 8192 - (i * 97 % 16384);
  uint8_t t0b[448];
  polyt0_pack(t0b, &t0);
  const uint32_t x0 = 0, x1 = 97;
  EXPECT_EQ(t0b[1], static_cast<uint8_t>((x0 >> 8) | (x1 << 6)));

  poly e;
  for (uint32_t i = 0; i < kN; ++i) e.coeffs[i] = kQ + 3 - (i % 7);
  uint8_t eb[96];
  polyeta_pack(eb, &e, 3);
  // Byte 1 takes the top bit of field 2 (bits 6 to 8), all of fields 3 and 4, and the low bit of
  // field 5: 0 + 6 + 64 + 128 = 198.
  EXPECT_EQ(eb[1], static_cast<uint8_t>((2 >> 2) | (3 << 1) | (4 << 4) | (5 << 7)));

  poly z;
  for (uint32_t i = 0; i < kN; ++i) {
    const uint32_t x = i * 4099 % 1047551;  // the value to be written
    // Inverse of z_written, so that field i holds x.
    z.coeffs[i] = x < kGamma1 ? kGamma1 - 1 - x : kQ + kGamma1 - 1 - x;
  }
  uint8_t zb[640];
  polyz_pack(zb, &z);
  // Field 2 ends in the low half of byte 7 and field 3 starts in the high half: 12297 << 4 leaves
  // 0x90 there, and 8198 >> 16 adds nothing.
  EXPECT_EQ(zb[7], static_cast<uint8_t>((4099u * 2 >> 16) | ((4099u * 3) << 4)));
  EXPECT_EQ(zb[2], static_cast<uint8_t>((0u >> 16) | (4099u << 4)));

  poly w{};
  for (uint32_t i = 0; i < kN; ++i) w.coeffs[i] = (i * 5 + 3) % 16;
  uint8_t wb[128];
  polyw1_pack(wb, &w);
  for (uint32_t i = 0; i < 128; ++i) {
    // The even coefficient takes the low half: values 3 and 8 give 0x83.
    ASSERT_EQ(wb[i], static_cast<uint8_t>(w.coeffs[2 * i] | (w.coeffs[2 * i + 1] << 4)));
  }
}

TEST(DilithiumPacking, KeyLayoutsPerMode) {
  for (uint32_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    const Params &p = *params_for(mode);
    uint8_t rho[32], key[32], tr[48];
    for (int i = 0; i < 32; ++i) {
      // rho, key and tr get separate value ranges (1 to 32, 100 to 131, 200 to 247), so swapped or
      // shifted fields cannot compare equal.
      rho[i] = static_cast<uint8_t>(i + 1), key[i] = static_cast<uint8_t>(100 + i);
    }
    for (int i = 0; i < 48; ++i) tr[i] = static_cast<uint8_t>(200 + i);
    // s1 has p.l polynomials but is held in a polyveck, so l must not exceed the length of that
    // type.
    polyveck s1{}, s2{}, t0{}, t1{};
    const int64_t eta = p.eta;
    for (uint32_t i = 0; i < p.l; ++i) s1.vec[i] = edge_poly({-eta, eta, 0}, -eta, eta, kQ);
    for (uint32_t i = 0; i < p.k; ++i) {
      s2.vec[i] = edge_poly({eta, -eta}, -eta, eta, kQ);
      t0.vec[i] = edge_poly({-8191, 8192}, -8191, 8192, kQ);
      t1.vec[i] = edge_poly({0, 511}, 0, 511, 0);
    }

    std::vector<uint8_t> pk(p.pk_bytes + 1, 0xEE), sk(p.sk_bytes + 1, 0xEE);
    pack_pk(pk.data(), rho, t1.vec, p);
    pack_sk(sk.data(), rho, key, tr, s1.vec, s2.vec, t0.vec, p);
    EXPECT_EQ(pk[p.pk_bytes], 0xEE);
    EXPECT_EQ(sk[p.sk_bytes], 0xEE);

    // Field offsets: each field equals its own packing.
    const uint32_t E = p.polyeta_packedbytes;
    EXPECT_EQ(0, memcmp(pk.data(), rho, 32));
    EXPECT_EQ(0, memcmp(sk.data(), rho, 32));
    EXPECT_EQ(0, memcmp(sk.data() + 32, key, 32));
    EXPECT_EQ(0, memcmp(sk.data() + 64, tr, 48));
    // Sized for t0, the largest of the three formats packed into it.
    uint8_t one[448];
    polyt1_pack(one, &t1.vec[p.k - 1]);
    // Checking the last t1 polynomial rather than the first also covers the stride of 288 bytes.
    EXPECT_EQ(0, memcmp(pk.data() + 32 + 288 * (p.k - 1), one, 288));
    polyeta_pack(one, &s1.vec[0], p.eta);
    // 112 is rho, key and tr together, 32 + 32 + 48; s1, s2 and t0 follow in that order.
    EXPECT_EQ(0, memcmp(sk.data() + 112, one, E));
    polyeta_pack(one, &s2.vec[0], p.eta);
    EXPECT_EQ(0, memcmp(sk.data() + 112 + p.l * E, one, E));
    polyt0_pack(one, &t0.vec[0]);
    EXPECT_EQ(0, memcmp(sk.data() + 112 + (p.l + p.k) * E, one, 448));
    if (mode == 3) {
      // Absolute numbers, so that a wrong parameter cannot shift both sides alike: 592 - 112 = 480
      // bytes of s1 and 1168 - 592 = 576 bytes of s2.
      EXPECT_EQ(112 + p.l * E, 592u);
      EXPECT_EQ(112 + (p.l + p.k) * E, 1168u);
    }

    uint8_t rho2[32], key2[32], tr2[48];
    polyveck s1b, s2b, t0b, t1b;
    unpack_pk(rho2, t1b.vec, pk.data(), p);
    unpack_sk(rho2, key2, tr2, s1b.vec, s2b.vec, t0b.vec, sk.data(), p);
    EXPECT_EQ(0, memcmp(rho2, rho, 32));
    EXPECT_EQ(0, memcmp(key2, key, 32));
    EXPECT_EQ(0, memcmp(tr2, tr, 48));
    EXPECT_EQ(0, memcmp(s1b.vec, s1.vec, p.l * sizeof(poly)));
    EXPECT_EQ(0, memcmp(s2b.vec, s2.vec, p.k * sizeof(poly)));
    EXPECT_EQ(0, memcmp(t0b.vec, t0.vec, p.k * sizeof(poly)));
    EXPECT_EQ(0, memcmp(t1b.vec, t1.vec, p.k * sizeof(poly)));
  }
}

// A signature whose z is all zero, for testing the hint and challenge fields.
struct SigFields {
  // Declared before bytes because members are initialised in this order and the size of bytes is
  // read from p.
  const Params &p;
  polyvecl z{};
  polyveck h{};
  poly c{};
  std::vector<uint8_t> bytes;
  explicit SigFields(uint32_t mode) : p(*params_for(mode)), bytes(p.sig_bytes + 1, 0xEE) {}
  void pack() { pack_sig(bytes.data(), z.vec, h.vec, &c, p); }
  // The signature is l packed z polynomials, omega hint positions, k counts and then the
  // challenge; each accessor starts where the previous field ends.
  const uint8_t *positions() const { return bytes.data() + 640 * p.l; }
  const uint8_t *counts() const { return positions() + p.omega; }
  const uint8_t *challenge() const { return counts() + p.k; }
};

TEST(DilithiumPacking, HintSection) {
  for (uint32_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    SigFields s(mode);
    s.pack();
    EXPECT_EQ(s.bytes[s.p.sig_bytes], 0xEE);
    for (uint32_t i = 0; i < s.p.omega + s.p.k; ++i) ASSERT_EQ(s.positions()[i], 0) << i;

    s.h.vec[1].coeffs[5] = 1;
    s.pack();
    EXPECT_EQ(s.positions()[0], 5);
    for (uint32_t i = 1; i < s.p.omega; ++i) ASSERT_EQ(s.positions()[i], 0);
    // Counts are running totals: a single one in polynomial 1 leaves count 0 at 0 and makes every
    // later count 1.
    EXPECT_EQ(s.counts()[0], 0);
    for (uint32_t i = 1; i < s.p.k; ++i) EXPECT_EQ(s.counts()[i], 1);

    // Exactly omega ones, spread over the polynomials, round trip.
    SigFields full(mode);
    // 53 is odd, so the products differ modulo 256 for n below 256 and no coefficient is set
    // twice, which keeps the number of ones at exactly omega.
    for (uint32_t n = 0; n < full.p.omega; ++n) full.h.vec[n % full.p.k].coeffs[(n * 53) % 256] = 1;
    full.pack();
    polyvecl z;
    polyveck h;
    poly c;
    ASSERT_EQ(unpack_sig(z.vec, h.vec, &c, full.bytes.data(), full.p), 0);
    EXPECT_EQ(0, memcmp(h.vec, full.h.vec, full.p.k * sizeof(poly)));
    EXPECT_EQ(full.counts()[full.p.k - 1], full.p.omega);
  }
}

TEST(DilithiumPacking, ChallengeSection) {
  SigFields s(0);
  // One negative and one positive entry at the two ends: positions go to bits 0 and 255 of a
  // 32-byte map, and the 8 bytes after it hold the signs, where only the negative entry sets a
  // bit.
  s.c.coeffs[0] = kQ - 1;
  s.c.coeffs[255] = 1;
  s.pack();
  const uint8_t *ch = s.challenge();
  EXPECT_EQ(ch[0], 0x01);
  EXPECT_EQ(ch[31], 0x80);
  for (int i = 1; i < 31; ++i) EXPECT_EQ(ch[i], 0);
  EXPECT_EQ(ch[32], 1);
  for (int i = 33; i < 40; ++i) EXPECT_EQ(ch[i], 0);

  // 60 entries with mixed signs round trip through the packed form.
  SigFields t(2);
  // 77 is odd, so the 60 positions are distinct; every third entry is -1, stored as q - 1.
  for (uint32_t n = 0; n < 60; ++n) t.c.coeffs[(n * 77 + 3) % 256] = (n % 3 == 0) ? kQ - 1 : 1;
  t.pack();
  polyvecl z;
  polyveck h;
  poly c;
  ASSERT_EQ(unpack_sig(z.vec, h.vec, &c, t.bytes.data(), t.p), 0);
  EXPECT_EQ(0, memcmp(c.coeffs, t.c.coeffs, sizeof c.coeffs));
  for (uint32_t i = 0; i < t.p.l; ++i) {
    // A zero z is written as the field 523775, not as zero bits, and has to come back as 0.
    for (uint32_t j = 0; j < kN; ++j) ASSERT_EQ(z.vec[i].coeffs[j], 0u);
  }
}

TEST(DilithiumPacking, UnpackCountsAsTheyStand) {
  SigFields s(0);  // k = 3, omega = 64
  s.pack();
  uint8_t *positions = s.bytes.data() + 640 * 2;
  uint8_t *counts = positions + 64;
  const uint8_t pos[5] = {10, 20, 30, 40, 50};
  memcpy(positions, pos, 5);
  // Polynomial i takes the positions from the previous count up to its own: 0 to 2 for the first,
  // none for the second since 2 is below 3, and 2 to 4 for the third. Position 30 therefore lands
  // in both the first and the third.
  counts[0] = 3;
  counts[1] = 2;
  counts[2] = 5;
  polyvecl z;
  polyveck h;
  poly c;
  ASSERT_EQ(unpack_sig(z.vec, h.vec, &c, s.bytes.data(), s.p), 0);
  const auto ones = [&](uint32_t i) {
    std::vector<uint32_t> r;
    for (uint32_t j = 0; j < kN; ++j) {
      if (h.vec[i].coeffs[j]) r.push_back(j);
    }
    return r;
  };
  EXPECT_EQ(ones(0), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(ones(1), std::vector<uint32_t>{});
  EXPECT_EQ(ones(2), (std::vector<uint32_t>{30, 40, 50}));

  // A count of omega is accepted, one above it marks the signature invalid.
  counts[2] = 64;
  EXPECT_EQ(unpack_sig(z.vec, h.vec, &c, s.bytes.data(), s.p), 0);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each count in turn is the only nonzero one, so the limit is shown to hold for every
    // polynomial and not just for the final total.
    counts[0] = counts[1] = counts[2] = 0;
    counts[i] = 65;
    EXPECT_EQ(unpack_sig(z.vec, h.vec, &c, s.bytes.data(), s.p), -1);
    counts[i] = 255;
    EXPECT_EQ(unpack_sig(z.vec, h.vec, &c, s.bytes.data(), s.p), -1);
  }
}

}  // namespace
}  // namespace dilithium
