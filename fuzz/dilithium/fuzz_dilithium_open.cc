// fuzz_dilithium_open - crypto_sign_open over arbitrary signed messages,
// lengths and public keys in all four modes.
//
// Input: byte 0 picks the mode (bits 0-1), verification in place (bit 2) and
// an invalid mode (bit 3: mode + 4); the next to_DIL_CRYPTO_PUBLICKEYBYTES
// bytes are the public key (zero-padded when the input is shorter); the rest
// is the signed message. Every buffer is a heap block of exactly its size,
// so the sanitizer catches any read or write outside it. The outcome must be
// one of the documented ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pq/dilithium/api.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "crypto_sign_open: wrong outcome: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint32_t base_mode = data[0] & 3;
  const bool in_place = (data[0] & 4) != 0;
  const uint32_t mode = (data[0] & 8) != 0 ? base_mode + 4 : base_mode;
  ++data;
  --size;

  const uint32_t P = dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(static_cast<int32_t>(base_mode));
  const uint32_t B = dilithium::to_DIL_CRYPTO_BYTES(static_cast<int32_t>(base_mode));
  std::vector<uint8_t> pk(P, 0);
  const size_t pk_len = size < P ? size : P;
  std::memcpy(pk.data(), data, pk_len);
  data += pk_len;
  size -= pk_len;

  std::vector<uint8_t> original(data, data + size);
  std::vector<uint8_t> sm(original);
  std::vector<uint8_t> separate(in_place ? 0 : size, 0xA5);
  uint8_t *m = in_place ? sm.data() : separate.data();
  uint64_t mlen = 12345;
  const int32_t r = dilithium::crypto_sign_open(m, &mlen, sm.data(), size, pk.data(), mode);

  const auto all_zero = [&] {
    for (size_t i = 0; i < size; ++i)
      if (m[i] != 0) return false;
    return true;
  };
  switch (r) {
    case 0:
      if (mode > 3 || size < B || mlen != size - B) fail("length of a valid message");
      if (mlen != 0 && std::memcmp(m, original.data() + B, mlen) != 0) fail("message");
      break;
    case -1:
      if (mode > 3 || mlen != ~uint64_t{0} || !all_zero()) fail("rejection");
      break;
    case 2:
      if (mode <= 3 || mlen != 0 || !all_zero()) fail("invalid mode");
      break;
    default: fail("result");
  }
  if (!in_place && sm != original) fail("signed message changed");
  return 0;
}
