// Known-answer transcripts: the first records of each mode's KAT response
// text, kept as SHA-256 digests (see data/README.md).
#include <gtest/gtest.h>

#include <string>

#include "kat.h"
#include "nist_drbg.h"
#include "test_util.h"

namespace dilithium_test {
namespace {

constexpr uint32_t kRecords = 5;

TEST(DilithiumKat, DrbgMatchesTheKnownFirstSeed) {
  // The first seed every post-quantum KAT file draws from the DRBG seeded
  // with 0 ... 47.
  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(i);
  test_drbg::seed(entropy);
  uint8_t seed[48];
  test_drbg::generate(seed, 48);
  EXPECT_EQ(hex(seed, 48),
            "061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7"
            "056A8C266F9EF97ED08541DBD2E1FFA1");
}

struct Expected {
  uint32_t mode;
  const char *sha256;
};

class DilithiumKatMode : public testing::TestWithParam<Expected> {};

TEST_P(DilithiumKatMode, TranscriptDigest) {
  const std::string text = kat_transcript(GetParam().mode, kRecords);
  ASSERT_EQ(text.find("\nerror"), std::string::npos)
      << text.substr(text.rfind('\n', text.size() - 2));
  EXPECT_EQ(hex(ossl_sha256(text)), GetParam().sha256);
}

// sha256sum of `dilithium_kat <mode> 5`.
INSTANTIATE_TEST_SUITE_P(
    Modes, DilithiumKatMode,
    testing::Values(Expected{0, "7460507AF87A92EC10D5BCEAF7BA826A71E8659FC5FC55AAB5561A83B11D51CF"},
                    Expected{1, "7AB41EFB46AA8E22311409809A3801DBDE93CB9D38CA34A13AC32956218697B0"},
                    Expected{2, "CA3BF23B8C30D02FBEC79C345DBC43595F915DD7E96D18DFC092F0065BDF5C58"},
                    Expected{3,
                             "42E43A4C9CCBD0F7AB0F1A0B83061B8FA696A17FB3426E99B8D2519D34951806"}),
    [](const testing::TestParamInfo<Expected> &i) {
      return "mode" + std::to_string(i.param.mode);
    });

}  // namespace
}  // namespace dilithium_test
