// fips202.cc - Keccak-f[1600] and the sponge functions of FIPS 202.
#include "pq/keccak/fips202.h"

#include <bit>
#include <cstring>

#include "pq/keccak/keccak_internal.h"

namespace {

using jvop::keccak::kShakeDomain;
using jvop::keccak::kSha3Domain;
using jvop::keccak::load64;
using jvop::keccak::store64;
using jvop::keccak::valid_rate;

constexpr const uint64_t *kRoundConstants = jvop::keccak::kRoundConstants.v;

inline uint64_t rol(uint64_t x, int n) { return std::rotl(x, n); }

}  // namespace

// keccak_f1600 is Keccak-p[1600, 24] (FIPS 202 section 3.3). Lane A[x, y] is
// the local A<row><column> with rows b g k m s for y = 0..4 and columns
// a e i o u for x = 0..4, so Abe = A[1, 0] and Asa = A[0, 4]. Each pass of the
// loop does two rounds, A -> E and E -> A, so no lanes are copied between
// rounds. Within a round, theta's offsets D come from the column parities C;
// then each output plane gathers its five lanes B through rho and pi
// (B[x, y] = rot(A[x + 3y, x], r)) and applies chi and, in plane 0, iota.
// The parities of the next round are summed (in N) as its lanes are
// produced, while they are still in registers.
//
// The lanes A[1,0], A[2,0], A[3,1], A[2,2], A[2,3] and A[0,4] are carried
// complemented inside the permutation: chi's "~b & c" then mostly becomes a
// plain AND or OR of the stored values (~b & c == ~(b | ~c)), which leaves 8
// NOTs per round instead of 25. The complement is applied on loading and
// undone on storing, so the state in memory is always the plain one.
void keccak_f1600(keccak_state *state) {
  uint64_t *s = state->s;
  uint64_t Aba = s[0];
  uint64_t Abe = ~s[1];
  uint64_t Abi = ~s[2];
  uint64_t Abo = s[3];
  uint64_t Abu = s[4];
  uint64_t Aga = s[5];
  uint64_t Age = s[6];
  uint64_t Agi = s[7];
  uint64_t Ago = ~s[8];
  uint64_t Agu = s[9];
  uint64_t Aka = s[10];
  uint64_t Ake = s[11];
  uint64_t Aki = ~s[12];
  uint64_t Ako = s[13];
  uint64_t Aku = s[14];
  uint64_t Ama = s[15];
  uint64_t Ame = s[16];
  uint64_t Ami = ~s[17];
  uint64_t Amo = s[18];
  uint64_t Amu = s[19];
  uint64_t Asa = ~s[20];
  uint64_t Ase = s[21];
  uint64_t Asi = s[22];
  uint64_t Aso = s[23];
  uint64_t Asu = s[24];
  uint64_t Eba, Ebe, Ebi, Ebo, Ebu, Ega, Ege, Egi, Ego, Egu, Eka, Eke, Eki, Eko, Eku, Ema, Eme, Emi, Emo, Emu, Esa, Ese, Esi, Eso, Esu;
  uint64_t Ba, Be, Bi, Bo, Bu, Da, De, Di, Do, Du, Na, Ne, Ni, No, Nu;
  uint64_t Ca = Aba ^ Aga ^ Aka ^ Ama ^ Asa;
  uint64_t Ce = Abe ^ Age ^ Ake ^ Ame ^ Ase;
  uint64_t Ci = Abi ^ Agi ^ Aki ^ Ami ^ Asi;
  uint64_t Co = Abo ^ Ago ^ Ako ^ Amo ^ Aso;
  uint64_t Cu = Abu ^ Agu ^ Aku ^ Amu ^ Asu;
  for (unsigned round = 0; round < 24; round += 2) {
    Da = Cu ^ rol(Ce, 1);
    De = Ca ^ rol(Ci, 1);
    Di = Ce ^ rol(Co, 1);
    Do = Ci ^ rol(Cu, 1);
    Du = Co ^ rol(Ca, 1);
    Ba = (Aba ^ Da);
    Be = rol((Age ^ De), 44);
    Bi = rol((Aki ^ Di), 43);
    Bo = rol((Amo ^ Do), 21);
    Bu = rol((Asu ^ Du), 14);
    Eba = Ba ^ (Be | Bi) ^ kRoundConstants[round];
    Na = Eba;
    Ebe = Be ^ (~Bi | Bo);
    Ne = Ebe;
    Ebi = Bi ^ (Bo & Bu);
    Ni = Ebi;
    Ebo = Bo ^ (Bu | Ba);
    No = Ebo;
    Ebu = Bu ^ (Ba & Be);
    Nu = Ebu;
    Ba = rol((Abo ^ Do), 28);
    Be = rol((Agu ^ Du), 20);
    Bi = rol((Aka ^ Da), 3);
    Bo = rol((Ame ^ De), 45);
    Bu = rol((Asi ^ Di), 61);
    Ega = Ba ^ (Be | Bi);
    Na ^= Ega;
    Ege = Be ^ (Bi & Bo);
    Ne ^= Ege;
    Egi = Bi ^ (Bo | ~Bu);
    Ni ^= Egi;
    Ego = Bo ^ (Bu | Ba);
    No ^= Ego;
    Egu = Bu ^ (Ba & Be);
    Nu ^= Egu;
    Ba = rol((Abe ^ De), 1);
    Be = rol((Agi ^ Di), 6);
    Bi = rol((Ako ^ Do), 25);
    Bo = rol((Amu ^ Du), 8);
    Bu = rol((Asa ^ Da), 18);
    Eka = Ba ^ (Be | Bi);
    Na ^= Eka;
    Eke = Be ^ (Bi & Bo);
    Ne ^= Eke;
    Eki = Bi ^ (~Bo & Bu);
    Ni ^= Eki;
    Eko = Bo ^ ~(Bu | Ba);
    No ^= Eko;
    Eku = Bu ^ (Ba & Be);
    Nu ^= Eku;
    Ba = rol((Abu ^ Du), 27);
    Be = rol((Aga ^ Da), 36);
    Bi = rol((Ake ^ De), 10);
    Bo = rol((Ami ^ Di), 15);
    Bu = rol((Aso ^ Do), 56);
    Ema = Ba ^ (Be & Bi);
    Na ^= Ema;
    Eme = Be ^ (Bi | Bo);
    Ne ^= Eme;
    Emi = Bi ^ (~Bo | Bu);
    Ni ^= Emi;
    Emo = Bo ^ ~(Bu & Ba);
    No ^= Emo;
    Emu = Bu ^ (Ba | Be);
    Nu ^= Emu;
    Ba = rol((Abi ^ Di), 62);
    Be = rol((Ago ^ Do), 55);
    Bi = rol((Aku ^ Du), 39);
    Bo = rol((Ama ^ Da), 41);
    Bu = rol((Ase ^ De), 2);
    Esa = Ba ^ (~Be & Bi);
    Na ^= Esa;
    Ese = Be ^ ~(Bi | Bo);
    Ne ^= Ese;
    Esi = Bi ^ (Bo & Bu);
    Ni ^= Esi;
    Eso = Bo ^ (Bu | Ba);
    No ^= Eso;
    Esu = Bu ^ (Ba & Be);
    Nu ^= Esu;
    Ca = Na;
    Ce = Ne;
    Ci = Ni;
    Co = No;
    Cu = Nu;
    Da = Cu ^ rol(Ce, 1);
    De = Ca ^ rol(Ci, 1);
    Di = Ce ^ rol(Co, 1);
    Do = Ci ^ rol(Cu, 1);
    Du = Co ^ rol(Ca, 1);
    Ba = (Eba ^ Da);
    Be = rol((Ege ^ De), 44);
    Bi = rol((Eki ^ Di), 43);
    Bo = rol((Emo ^ Do), 21);
    Bu = rol((Esu ^ Du), 14);
    Aba = Ba ^ (Be | Bi) ^ kRoundConstants[round + 1];
    Na = Aba;
    Abe = Be ^ (~Bi | Bo);
    Ne = Abe;
    Abi = Bi ^ (Bo & Bu);
    Ni = Abi;
    Abo = Bo ^ (Bu | Ba);
    No = Abo;
    Abu = Bu ^ (Ba & Be);
    Nu = Abu;
    Ba = rol((Ebo ^ Do), 28);
    Be = rol((Egu ^ Du), 20);
    Bi = rol((Eka ^ Da), 3);
    Bo = rol((Eme ^ De), 45);
    Bu = rol((Esi ^ Di), 61);
    Aga = Ba ^ (Be | Bi);
    Na ^= Aga;
    Age = Be ^ (Bi & Bo);
    Ne ^= Age;
    Agi = Bi ^ (Bo | ~Bu);
    Ni ^= Agi;
    Ago = Bo ^ (Bu | Ba);
    No ^= Ago;
    Agu = Bu ^ (Ba & Be);
    Nu ^= Agu;
    Ba = rol((Ebe ^ De), 1);
    Be = rol((Egi ^ Di), 6);
    Bi = rol((Eko ^ Do), 25);
    Bo = rol((Emu ^ Du), 8);
    Bu = rol((Esa ^ Da), 18);
    Aka = Ba ^ (Be | Bi);
    Na ^= Aka;
    Ake = Be ^ (Bi & Bo);
    Ne ^= Ake;
    Aki = Bi ^ (~Bo & Bu);
    Ni ^= Aki;
    Ako = Bo ^ ~(Bu | Ba);
    No ^= Ako;
    Aku = Bu ^ (Ba & Be);
    Nu ^= Aku;
    Ba = rol((Ebu ^ Du), 27);
    Be = rol((Ega ^ Da), 36);
    Bi = rol((Eke ^ De), 10);
    Bo = rol((Emi ^ Di), 15);
    Bu = rol((Eso ^ Do), 56);
    Ama = Ba ^ (Be & Bi);
    Na ^= Ama;
    Ame = Be ^ (Bi | Bo);
    Ne ^= Ame;
    Ami = Bi ^ (~Bo | Bu);
    Ni ^= Ami;
    Amo = Bo ^ ~(Bu & Ba);
    No ^= Amo;
    Amu = Bu ^ (Ba | Be);
    Nu ^= Amu;
    Ba = rol((Ebi ^ Di), 62);
    Be = rol((Ego ^ Do), 55);
    Bi = rol((Eku ^ Du), 39);
    Bo = rol((Ema ^ Da), 41);
    Bu = rol((Ese ^ De), 2);
    Asa = Ba ^ (~Be & Bi);
    Na ^= Asa;
    Ase = Be ^ ~(Bi | Bo);
    Ne ^= Ase;
    Asi = Bi ^ (Bo & Bu);
    Ni ^= Asi;
    Aso = Bo ^ (Bu | Ba);
    No ^= Aso;
    Asu = Bu ^ (Ba & Be);
    Nu ^= Asu;
    Ca = Na;
    Ce = Ne;
    Ci = Ni;
    Co = No;
    Cu = Nu;
  }
  s[0] = Aba;
  s[1] = ~Abe;
  s[2] = ~Abi;
  s[3] = Abo;
  s[4] = Abu;
  s[5] = Aga;
  s[6] = Age;
  s[7] = Agi;
  s[8] = ~Ago;
  s[9] = Agu;
  s[10] = Aka;
  s[11] = Ake;
  s[12] = ~Aki;
  s[13] = Ako;
  s[14] = Aku;
  s[15] = Ama;
  s[16] = Ame;
  s[17] = ~Ami;
  s[18] = Amo;
  s[19] = Amu;
  s[20] = ~Asa;
  s[21] = Ase;
  s[22] = Asi;
  s[23] = Aso;
  s[24] = Asu;
}

void keccak_absorb(keccak_state *state, uint32_t rate, const uint8_t *in,
                   uint64_t inlen, uint8_t domain) {
  for (uint64_t &lane : state->s) lane = 0;
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  while (inlen >= rate) {
    for (uint32_t i = 0; i < lanes; ++i) state->s[i] ^= load64(in + 8 * i);
    keccak_f1600(state);
    in += rate;
    inlen -= rate;
  }
  // Last block: the remaining bytes, the domain byte (which carries the first
  // bit of the pad10*1 rule, FIPS 202 section 5.1 and B.2), and the final 1 bit.
  uint8_t block[200] = {0};
  if (inlen != 0) std::memcpy(block, in, inlen);
  block[inlen] = domain;
  block[rate - 1] |= 0x80;
  for (uint32_t i = 0; i < lanes; ++i) state->s[i] ^= load64(block + 8 * i);
}

void keccak_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state,
                           uint32_t rate) {
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  for (; nblocks > 0; --nblocks) {
    keccak_f1600(state);
    for (uint32_t i = 0; i < lanes; ++i) store64(out + 8 * i, state->s[i]);
    out += rate;
  }
}

void shake128_absorb(keccak_state *state, const uint8_t *in, uint64_t inlen) {
  keccak_absorb(state, kShake128Rate, in, inlen, kShakeDomain);
}

void shake128_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state) {
  keccak_squeeze_blocks(out, nblocks, state, kShake128Rate);
}

void shake256_absorb(keccak_state *state, const uint8_t *in, uint64_t inlen) {
  keccak_absorb(state, kShake256Rate, in, inlen, kShakeDomain);
}

void shake256_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state) {
  keccak_squeeze_blocks(out, nblocks, state, kShake256Rate);
}

namespace {

// shake squeezes outlen bytes after absorbing the whole input, so out may
// alias in.
void shake(uint32_t rate, uint8_t *out, uint64_t outlen, const uint8_t *in,
           uint64_t inlen) {
  keccak_state state;
  keccak_absorb(&state, rate, in, inlen, kShakeDomain);
  uint64_t nblocks = outlen / rate;
  // Block counts are 32-bit; a longer output is squeezed in several calls.
  while (nblocks > 0) {
    const uint32_t n = nblocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nblocks);
    keccak_squeeze_blocks(out, n, &state, rate);
    out += static_cast<uint64_t>(n) * rate;
    nblocks -= n;
  }
  const uint64_t rest = outlen % rate;
  if (rest != 0) {
    uint8_t block[200];
    keccak_squeeze_blocks(block, 1, &state, rate);
    std::memcpy(out, block, rest);
  }
}

template <uint32_t kRate, size_t kOutLen>
void sha3(uint8_t *out, const uint8_t *in, uint64_t inlen) {
  keccak_state state;
  uint8_t block[kRate];
  keccak_absorb(&state, kRate, in, inlen, kSha3Domain);
  keccak_squeeze_blocks(block, 1, &state, kRate);
  std::memcpy(out, block, kOutLen);
}

}  // namespace

void shake128(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen) {
  shake(kShake128Rate, out, outlen, in, inlen);
}

void shake256(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen) {
  shake(kShake256Rate, out, outlen, in, inlen);
}

void sha3_256(uint8_t out[32], const uint8_t *in, uint64_t inlen) {
  sha3<kSha3_256Rate, 32>(out, in, inlen);
}

void sha3_512(uint8_t out[64], const uint8_t *in, uint64_t inlen) {
  sha3<kSha3_512Rate, 64>(out, in, inlen);
}

// ---- Two states at once ---------------------------------------------------

// Vectors of two 64-bit lanes where the host has native 128-bit vectors; the
// GNU vector extension keeps the code itself independent of the target.
#if defined(__SSE2__)
#define JVOP_KECCAK_X2_VECTOR 1
#endif

namespace {

#ifdef JVOP_KECCAK_X2_VECTOR
typedef uint64_t Lane2 __attribute__((vector_size(16)));

template <int kN>
inline Lane2 rolv(Lane2 x) {
  return (x << kN) | (x >> (64 - kN));
}

// permute_x2 is keccak_f1600 on both halves of every lane, with the same
// two-round loop and lane naming as the single-state permutation but without
// lane complementing: "~b & c" is one instruction on vectors.
void permute_x2(Lane2 *s) {
  Lane2 Aba = s[0];
  Lane2 Abe = s[1];
  Lane2 Abi = s[2];
  Lane2 Abo = s[3];
  Lane2 Abu = s[4];
  Lane2 Aga = s[5];
  Lane2 Age = s[6];
  Lane2 Agi = s[7];
  Lane2 Ago = s[8];
  Lane2 Agu = s[9];
  Lane2 Aka = s[10];
  Lane2 Ake = s[11];
  Lane2 Aki = s[12];
  Lane2 Ako = s[13];
  Lane2 Aku = s[14];
  Lane2 Ama = s[15];
  Lane2 Ame = s[16];
  Lane2 Ami = s[17];
  Lane2 Amo = s[18];
  Lane2 Amu = s[19];
  Lane2 Asa = s[20];
  Lane2 Ase = s[21];
  Lane2 Asi = s[22];
  Lane2 Aso = s[23];
  Lane2 Asu = s[24];
  Lane2 Eba, Ebe, Ebi, Ebo, Ebu, Ega, Ege, Egi, Ego, Egu, Eka, Eke, Eki, Eko, Eku, Ema, Eme, Emi, Emo, Emu, Esa, Ese, Esi, Eso, Esu;
  Lane2 Ba, Be, Bi, Bo, Bu, Ca, Ce, Ci, Co, Cu, Da, De, Di, Do, Du;
  for (unsigned round = 0; round < 24; round += 2) {
    Ca = Aba ^ Aga ^ Aka ^ Ama ^ Asa;
    Ce = Abe ^ Age ^ Ake ^ Ame ^ Ase;
    Ci = Abi ^ Agi ^ Aki ^ Ami ^ Asi;
    Co = Abo ^ Ago ^ Ako ^ Amo ^ Aso;
    Cu = Abu ^ Agu ^ Aku ^ Amu ^ Asu;
    Da = Cu ^ rolv<1>(Ce);
    De = Ca ^ rolv<1>(Ci);
    Di = Ce ^ rolv<1>(Co);
    Do = Ci ^ rolv<1>(Cu);
    Du = Co ^ rolv<1>(Ca);
    Ba = Aba ^ Da;
    Be = rolv<44>(Age ^ De);
    Bi = rolv<43>(Aki ^ Di);
    Bo = rolv<21>(Amo ^ Do);
    Bu = rolv<14>(Asu ^ Du);
    Eba = Ba ^ (~Be & Bi) ^ kRoundConstants[round];
    Ebe = Be ^ (~Bi & Bo);
    Ebi = Bi ^ (~Bo & Bu);
    Ebo = Bo ^ (~Bu & Ba);
    Ebu = Bu ^ (~Ba & Be);
    Ba = rolv<28>(Abo ^ Do);
    Be = rolv<20>(Agu ^ Du);
    Bi = rolv<3>(Aka ^ Da);
    Bo = rolv<45>(Ame ^ De);
    Bu = rolv<61>(Asi ^ Di);
    Ega = Ba ^ (~Be & Bi);
    Ege = Be ^ (~Bi & Bo);
    Egi = Bi ^ (~Bo & Bu);
    Ego = Bo ^ (~Bu & Ba);
    Egu = Bu ^ (~Ba & Be);
    Ba = rolv<1>(Abe ^ De);
    Be = rolv<6>(Agi ^ Di);
    Bi = rolv<25>(Ako ^ Do);
    Bo = rolv<8>(Amu ^ Du);
    Bu = rolv<18>(Asa ^ Da);
    Eka = Ba ^ (~Be & Bi);
    Eke = Be ^ (~Bi & Bo);
    Eki = Bi ^ (~Bo & Bu);
    Eko = Bo ^ (~Bu & Ba);
    Eku = Bu ^ (~Ba & Be);
    Ba = rolv<27>(Abu ^ Du);
    Be = rolv<36>(Aga ^ Da);
    Bi = rolv<10>(Ake ^ De);
    Bo = rolv<15>(Ami ^ Di);
    Bu = rolv<56>(Aso ^ Do);
    Ema = Ba ^ (~Be & Bi);
    Eme = Be ^ (~Bi & Bo);
    Emi = Bi ^ (~Bo & Bu);
    Emo = Bo ^ (~Bu & Ba);
    Emu = Bu ^ (~Ba & Be);
    Ba = rolv<62>(Abi ^ Di);
    Be = rolv<55>(Ago ^ Do);
    Bi = rolv<39>(Aku ^ Du);
    Bo = rolv<41>(Ama ^ Da);
    Bu = rolv<2>(Ase ^ De);
    Esa = Ba ^ (~Be & Bi);
    Ese = Be ^ (~Bi & Bo);
    Esi = Bi ^ (~Bo & Bu);
    Eso = Bo ^ (~Bu & Ba);
    Esu = Bu ^ (~Ba & Be);
    Ca = Eba ^ Ega ^ Eka ^ Ema ^ Esa;
    Ce = Ebe ^ Ege ^ Eke ^ Eme ^ Ese;
    Ci = Ebi ^ Egi ^ Eki ^ Emi ^ Esi;
    Co = Ebo ^ Ego ^ Eko ^ Emo ^ Eso;
    Cu = Ebu ^ Egu ^ Eku ^ Emu ^ Esu;
    Da = Cu ^ rolv<1>(Ce);
    De = Ca ^ rolv<1>(Ci);
    Di = Ce ^ rolv<1>(Co);
    Do = Ci ^ rolv<1>(Cu);
    Du = Co ^ rolv<1>(Ca);
    Ba = Eba ^ Da;
    Be = rolv<44>(Ege ^ De);
    Bi = rolv<43>(Eki ^ Di);
    Bo = rolv<21>(Emo ^ Do);
    Bu = rolv<14>(Esu ^ Du);
    Aba = Ba ^ (~Be & Bi) ^ kRoundConstants[round + 1];
    Abe = Be ^ (~Bi & Bo);
    Abi = Bi ^ (~Bo & Bu);
    Abo = Bo ^ (~Bu & Ba);
    Abu = Bu ^ (~Ba & Be);
    Ba = rolv<28>(Ebo ^ Do);
    Be = rolv<20>(Egu ^ Du);
    Bi = rolv<3>(Eka ^ Da);
    Bo = rolv<45>(Eme ^ De);
    Bu = rolv<61>(Esi ^ Di);
    Aga = Ba ^ (~Be & Bi);
    Age = Be ^ (~Bi & Bo);
    Agi = Bi ^ (~Bo & Bu);
    Ago = Bo ^ (~Bu & Ba);
    Agu = Bu ^ (~Ba & Be);
    Ba = rolv<1>(Ebe ^ De);
    Be = rolv<6>(Egi ^ Di);
    Bi = rolv<25>(Eko ^ Do);
    Bo = rolv<8>(Emu ^ Du);
    Bu = rolv<18>(Esa ^ Da);
    Aka = Ba ^ (~Be & Bi);
    Ake = Be ^ (~Bi & Bo);
    Aki = Bi ^ (~Bo & Bu);
    Ako = Bo ^ (~Bu & Ba);
    Aku = Bu ^ (~Ba & Be);
    Ba = rolv<27>(Ebu ^ Du);
    Be = rolv<36>(Ega ^ Da);
    Bi = rolv<10>(Eke ^ De);
    Bo = rolv<15>(Emi ^ Di);
    Bu = rolv<56>(Eso ^ Do);
    Ama = Ba ^ (~Be & Bi);
    Ame = Be ^ (~Bi & Bo);
    Ami = Bi ^ (~Bo & Bu);
    Amo = Bo ^ (~Bu & Ba);
    Amu = Bu ^ (~Ba & Be);
    Ba = rolv<62>(Ebi ^ Di);
    Be = rolv<55>(Ego ^ Do);
    Bi = rolv<39>(Eku ^ Du);
    Bo = rolv<41>(Ema ^ Da);
    Bu = rolv<2>(Ese ^ De);
    Asa = Ba ^ (~Be & Bi);
    Ase = Be ^ (~Bi & Bo);
    Asi = Bi ^ (~Bo & Bu);
    Aso = Bo ^ (~Bu & Ba);
    Asu = Bu ^ (~Ba & Be);
  }
  s[0] = Aba;
  s[1] = Abe;
  s[2] = Abi;
  s[3] = Abo;
  s[4] = Abu;
  s[5] = Aga;
  s[6] = Age;
  s[7] = Agi;
  s[8] = Ago;
  s[9] = Agu;
  s[10] = Aka;
  s[11] = Ake;
  s[12] = Aki;
  s[13] = Ako;
  s[14] = Aku;
  s[15] = Ama;
  s[16] = Ame;
  s[17] = Ami;
  s[18] = Amo;
  s[19] = Amu;
  s[20] = Asa;
  s[21] = Ase;
  s[22] = Asi;
  s[23] = Aso;
  s[24] = Asu;
}
#endif

}  // namespace

void keccak_f1600_x2(keccak_state_x2 *state) {
#ifdef JVOP_KECCAK_X2_VECTOR
  Lane2 lanes[25];
  std::memcpy(lanes, state->s, sizeof lanes);
  permute_x2(lanes);
  std::memcpy(state->s, lanes, sizeof lanes);
#else
  keccak_state a, b;
  for (int i = 0; i < 25; ++i) {
    a.s[i] = state->s[i][0];
    b.s[i] = state->s[i][1];
  }
  keccak_f1600(&a);
  keccak_f1600(&b);
  for (int i = 0; i < 25; ++i) {
    state->s[i][0] = a.s[i];
    state->s[i][1] = b.s[i];
  }
#endif
}

void keccak_absorb_x2(keccak_state_x2 *state, uint32_t rate, const uint8_t *in0,
                      const uint8_t *in1, uint64_t inlen, uint8_t domain) {
  std::memset(state->s, 0, sizeof state->s);
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  while (inlen >= rate) {
    for (uint32_t i = 0; i < lanes; ++i) {
      state->s[i][0] ^= load64(in0 + 8 * i);
      state->s[i][1] ^= load64(in1 + 8 * i);
    }
    keccak_f1600_x2(state);
    in0 += rate;
    in1 += rate;
    inlen -= rate;
  }
  uint8_t block[2][200] = {};
  if (inlen != 0) {
    std::memcpy(block[0], in0, inlen);
    std::memcpy(block[1], in1, inlen);
  }
  for (auto &b : block) {
    b[inlen] = domain;
    b[rate - 1] |= 0x80;
  }
  for (uint32_t i = 0; i < lanes; ++i) {
    state->s[i][0] ^= load64(block[0] + 8 * i);
    state->s[i][1] ^= load64(block[1] + 8 * i);
  }
}

void keccak_squeeze_blocks_x2(uint8_t *out0, uint8_t *out1, uint32_t nblocks,
                              keccak_state_x2 *state, uint32_t rate) {
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  for (; nblocks > 0; --nblocks) {
    keccak_f1600_x2(state);
    for (uint32_t i = 0; i < lanes; ++i) {
      store64(out0 + 8 * i, state->s[i][0]);
      store64(out1 + 8 * i, state->s[i][1]);
    }
    out0 += rate;
    out1 += rate;
  }
}

void shake128_absorb_x2(keccak_state_x2 *state, const uint8_t *in0, const uint8_t *in1,
                        uint64_t inlen) {
  keccak_absorb_x2(state, kShake128Rate, in0, in1, inlen, kShakeDomain);
}

void shake128_squeeze_blocks_x2(uint8_t *out0, uint8_t *out1, uint32_t nblocks,
                                keccak_state_x2 *state) {
  keccak_squeeze_blocks_x2(out0, out1, nblocks, state, kShake128Rate);
}

void shake256_x2(uint8_t *out0, uint8_t *out1, uint64_t outlen, const uint8_t *in0,
                 const uint8_t *in1, uint64_t inlen) {
  keccak_state_x2 state;
  keccak_absorb_x2(&state, kShake256Rate, in0, in1, inlen, kShakeDomain);
  uint64_t nblocks = outlen / kShake256Rate;
  while (nblocks > 0) {
    const uint32_t n = nblocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nblocks);
    keccak_squeeze_blocks_x2(out0, out1, n, &state, kShake256Rate);
    out0 += static_cast<uint64_t>(n) * kShake256Rate;
    out1 += static_cast<uint64_t>(n) * kShake256Rate;
    nblocks -= n;
  }
  const uint64_t rest = outlen % kShake256Rate;
  if (rest != 0) {
    uint8_t block[2][kShake256Rate];
    keccak_squeeze_blocks_x2(block[0], block[1], 1, &state, kShake256Rate);
    std::memcpy(out0, block[0], rest);
    std::memcpy(out1, block[1], rest);
  }
}
