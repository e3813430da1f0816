// kat.cc - known-answer transcripts.
#include "kat.h"

#include <vector>

#include "nist_drbg.h"
#include "pq/dilithium/api.h"
#include "pq/dilithium/params.h"
#include "test_util.h"

namespace dilithium_test {

// Builds the transcript text in two passes over one shared DRBG: the first draws all seeds and
// messages, the second reseeds per record and runs the three operations. Each record is written as
// it goes, so a failure returns the text so far plus an error line. Verification adds nothing to
// the text when it succeeds.
std::string kat_transcript(uint32_t mode, uint32_t count) {
  const dilithium::Params *p = dilithium::params_for(mode);
  if (p == nullptr) return "error: mode\n";

  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(i);
  test_drbg::seed(entropy);
  std::vector<std::vector<uint8_t>> seeds(count), msgs(count);
  // All draws must finish before the record loop, because reseeding there replaces the DRBG state;
  // drawing inside that loop would change every seed and message after the first record.
  for (uint32_t i = 0; i < count; ++i) {
    seeds[i].resize(48);
    test_drbg::generate(seeds[i].data(), 48);
    msgs[i].resize(33 * (i + 1));
    test_drbg::generate(msgs[i].data(), msgs[i].size());
  }

  std::string out = std::string("# ") + p->name + "\n\n";
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> &m = msgs[i];
    test_drbg::seed(seeds[i].data());
    std::vector<uint8_t> pk(p->pk_bytes), sk(p->sk_bytes);
    std::vector<uint8_t> sm(p->crypto_bytes + m.size());
    uint64_t smlen = 0;
    out += "count = " + std::to_string(i) + "\n";
    out += "seed = " + hex(seeds[i]) + "\n";
    out += "mlen = " + std::to_string(m.size()) + "\n";
    out += "msg = " + hex(m) + "\n";
    if (dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode) != 0) {
      return out + "error: crypto_sign_keypair\n";
    }
    out += "pk = " + hex(pk) + "\n";
    out += "sk = " + hex(sk) + "\n";
    if (dilithium::crypto_sign(sm.data(), &smlen, m.data(), m.size(), sk.data(), mode) != 0) {
      return out + "error: crypto_sign\n";
    }
    out += "smlen = " + std::to_string(smlen) + "\n";
    out += "sm = " + hex(sm.data(), smlen) + "\n\n";
    std::vector<uint8_t> opened(smlen);
    uint64_t mlen = 0;
    // The recovered length is compared before the bytes, so std::equal runs only when the opened
    // message is as long as the original.
    if (dilithium::crypto_sign_open(opened.data(), &mlen, sm.data(), smlen, pk.data(), mode) != 0 ||
        mlen != m.size() || !std::equal(m.begin(), m.end(), opened.begin())) {
      return out + "error: crypto_sign_open\n";
    }
  }
  return out;
}

}  // namespace dilithium_test
