// consttime_check.cc - secret-independent control flow and memory access,
// checked with valgrind's memcheck.
//
// The program marks secret bytes as undefined with memcheck's client
// requests. Memcheck then reports every conditional branch and every memory
// address that depends on them, which is exactly what a timing side channel
// needs. Public results are marked defined again before the program looks at
// them ("declassified"): the decapsulation result and shared secret, the
// signed message, and inside the signer the accept/reject decision of each
// attempt and the challenge (JVOP_DECLASSIFY hooks, compiled in only with
// JVOP_CT_TEST). Run it under valgrind --error-exitcode=1: any report fails.
//
// The program runs the instruction-set path the process chose (JVOP_PQ_ISA,
// see pq/isa.h); CTest runs it once per path. When JVOP_PQ_ISA names a path
// the process cannot run, it exits with 77 (skipped) without checking
// anything.
//
// Covered: the four-way SHAKE128/SHAKE256 functions and the single-state
// SHAKE and SHA-3 functions on undefined inputs; crypto_kem_dec for k = 2, 3, 4 with the secret
// vector and z of the secret key undefined (so also the decrypted message and everything derived
// from it), on a valid ciphertext and on an altered one (implicit rejection); kyber_verify and
// kyber_cmov on undefined data and flags; crypto_sign in modes 0 to 3 with key, s1, s2 and t0 of
// the secret key undefined.
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pq/dilithium/api.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/kyber/kem.h"
#include "pq/kyber/verify.h"
#include "pq/random_bridge.h"

namespace {

int g_failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
  }
}

void secret(const void *p, size_t n) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void declassify(const void *p, size_t n) { (void)VALGRIND_MAKE_MEM_DEFINED(p, n); }

uint64_t g_counter = 0;

// check_keccak runs the sponges on secret inputs (every length class of the
// padding: empty, inside a block, a whole block, more than one) and compares
// the declassified outputs of the four-way functions with the single ones.
void check_keccak() {
  for (size_t len : {size_t{0}, size_t{33}, size_t{136}, size_t{168}, size_t{400}}) {
    std::vector<uint8_t> in[4], out[4], one(3 * 168);
    for (unsigned j = 0; j < 4; ++j) {
      in[j].resize(len + 1);  // never empty, so data() is a real buffer
      for (size_t i = 0; i < in[j].size(); ++i) in[j][i] = static_cast<uint8_t>(i * 13 + j);
      out[j].resize(3 * 168);
      secret(in[j].data(), in[j].size());
    }
    keccak_state_x4 st4;
    shake128_absorb_x4(&st4, in[0].data(), in[1].data(), in[2].data(), in[3].data(), len);
    shake128_squeeze_blocks_x4(out[0].data(), out[1].data(), out[2].data(), out[3].data(), 3, &st4);
    for (unsigned j = 0; j < 4; ++j) {
      shake128(one.data(), one.size(), in[j].data(), len);
      declassify(one.data(), one.size());
      declassify(out[j].data(), out[j].size());
      check(one == out[j], "shake128 x4 against shake128");
    }
    shake256_x4(out[0].data(), out[1].data(), out[2].data(), out[3].data(), 300, in[0].data(),
                in[1].data(), in[2].data(), in[3].data(), len);
    shake256_absorb_x4(&st4, in[0].data(), in[1].data(), in[2].data(), in[3].data(), len);
    std::vector<uint8_t> blocks[4];
    for (auto &b : blocks) b.resize(2 * 136);
    shake256_squeeze_blocks_x4(blocks[0].data(), blocks[1].data(), blocks[2].data(),
                               blocks[3].data(), 2, &st4);
    for (unsigned j = 0; j < 4; ++j) {
      shake256(one.data(), 300, in[j].data(), len);
      declassify(one.data(), 300);
      declassify(out[j].data(), 300);
      declassify(blocks[j].data(), blocks[j].size());
      check(std::memcmp(one.data(), out[j].data(), 300) == 0, "shake256_x4 against shake256");
      check(std::memcmp(one.data(), blocks[j].data(), blocks[j].size()) == 0,
            "shake256 x4 blocks against shake256");
    }
    uint8_t h256[32], h512[64];
    sha3_256(h256, in[0].data(), len);
    sha3_512(h512, in[0].data(), len);
    declassify(h256, sizeof h256);
    declassify(h512, sizeof h512);
    declassify(&st4, sizeof st4);
    for (auto &v : in) declassify(v.data(), v.size());
  }
}

void check_kyber() {
  for (uint32_t k = 2; k <= 4; ++k) {
    const size_t pk_len = 352 * k + 32, sk_len = 768 * k + 96, ct_len = 352 * k + 96;
    std::vector<uint8_t> pk(pk_len), sk(sk_len), ct(ct_len);
    uint8_t ss[32], ss2[32];
    check(crypto_kem_keypair(pk.data(), sk.data(), k) == 0, "kyber keypair");
    check(crypto_kem_enc(ct.data(), ss, pk.data(), k) == 0, "kyber enc");
    for (int altered = 0; altered < 2; ++altered) {
      if (altered) ct[ct_len / 3] ^= 0x04;
      // The secret vector and z; the embedded public key and its hash are
      // public.
      secret(sk.data(), 416 * k);
      secret(sk.data() + sk_len - 32, 32);
      int32_t r = crypto_kem_dec(ss2, ct.data(), sk.data(), k);
      declassify(&r, sizeof r);
      declassify(ss2, sizeof ss2);
      declassify(sk.data(), sk_len);
      if (!altered) {
        check(r == 0 && std::memcmp(ss, ss2, 32) == 0, "kyber dec of a valid ciphertext");
      } else {
        check(r == -1 && std::memcmp(ss, ss2, 32) != 0, "kyber dec of an altered ciphertext");
      }
    }
  }

  uint8_t a[64], b[64], x[64];
  for (int i = 0; i < 64; ++i) {
    a[i] = static_cast<uint8_t>(i * 7);
    b[i] = static_cast<uint8_t>(i * 7 + (i == 40));
    x[i] = static_cast<uint8_t>(255 - i);
  }
  for (uint8_t flag = 0; flag < 2; ++flag) {
    uint8_t r[64];
    std::memcpy(r, a, sizeof r);
    uint8_t f = flag;
    secret(a, sizeof a);
    secret(b, sizeof b);
    secret(x, sizeof x);
    secret(r, sizeof r);
    secret(&f, sizeof f);
    int32_t differ = kyber_verify(a, b, sizeof a);
    kyber_cmov(r, x, sizeof r, f);
    declassify(&differ, sizeof differ);
    declassify(r, sizeof r);
    declassify(a, sizeof a);
    declassify(b, sizeof b);
    declassify(x, sizeof x);
    check(differ == 1, "kyber_verify");
    check(std::memcmp(r, flag ? x : a, sizeof r) == 0, "kyber_cmov");
  }
}

void check_dilithium() {
  static const uint8_t kMessage[] = "constant time, whatever the key";
  for (uint32_t mode = 0; mode <= 3; ++mode) {
    const int32_t m = static_cast<int32_t>(mode);
    std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(m));
    std::vector<uint8_t> sk(dilithium::to_DIL_CRYPTO_SECRETKEYBYTES(m));
    check(dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode) == 0, "dilithium keypair");
    for (int round = 0; round < 3; ++round) {
      // Different messages give different numbers of attempts.
      uint8_t msg[sizeof kMessage];
      std::memcpy(msg, kMessage, sizeof msg);
      msg[0] = static_cast<uint8_t>('a' + round);
      std::vector<uint8_t> sm(dilithium::to_DIL_CRYPTO_BYTES(m) + sizeof msg);
      uint64_t smlen = 0;
      // rho (bytes 0 to 31) and tr (64 to 111) are public; key, s1, s2 and
      // t0 are not.
      secret(sk.data() + 32, 32);
      secret(sk.data() + 112, sk.size() - 112);
      int32_t r = dilithium::crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data(), mode);
      declassify(&r, sizeof r);
      declassify(&smlen, sizeof smlen);
      declassify(sm.data(), sm.size());
      declassify(sk.data(), sk.size());
      check(r == 0 && smlen == sm.size(), "dilithium sign");
      std::vector<uint8_t> out(sm.size());
      uint64_t mlen = 0;
      check(dilithium::crypto_sign_open(out.data(), &mlen, sm.data(), smlen, pk.data(), mode) ==
                    0 &&
                mlen == sizeof msg && std::memcmp(out.data(), msg, mlen) == 0,
            "dilithium open of the signed message");
    }
  }
}

}  // namespace

// Deterministic random bytes for the key generations (SHAKE-256 over a
// counter); the keys themselves are made before any secret is marked.
int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  uint8_t in[8];
  for (int i = 0; i < 8; ++i) in[i] = static_cast<uint8_t>(g_counter >> (8 * i));
  ++g_counter;
  shake256(out, len, in, sizeof in);
  return 0;
}

int main() {
  jvop::pq_isa wanted;
  if (jvop::pq_isa_parse(std::getenv("JVOP_PQ_ISA"), &wanted) && wanted != jvop::pq_isa_active()) {
    std::printf("constant-time check: path %s not available here, skipped\n",
                jvop::pq_isa_name(wanted));
    return 77;
  }
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "note: not under valgrind; only the results are checked\n");
  }
  check_keccak();
  check_kyber();
  check_dilithium();
  if (g_failures != 0) return 2;
  std::printf(
      "constant-time check, %s path: keccak x4 and single, kyber dec (k = 2, 3, 4), "
      "kyber_verify, kyber_cmov, dilithium sign (modes 0 to 3): done\n",
      jvop::pq_isa_name(jvop::pq_isa_active()));
  return 0;
}
