// vector_reader_test.cc - the strict reader of the vector files: each kind of
// typo in a file must fail the test that reads it, not quietly test other
// bytes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Vector;

// read parses text as a vector file and hands each vector's Key to the test,
// as a vector test does.
void read(const std::string &text, std::vector<host::Bytes> *keys) {
  std::istringstream in(text);
  host::run_vectors(host::parse_vectors(in, "t.txt"), "t.txt",
                    [&](const Vector &v) { keys->push_back(v.bytes("Key")); });
}

TEST(VectorReader, WellFormedFileReadsWithoutFailure) {
  std::vector<host::Bytes> keys;
  read("# comment\nKey: 00aB\n\nKey: \n", &keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (host::Bytes{0x00, 0xab}));
  EXPECT_TRUE(keys[1].empty());
}

TEST(VectorReader, EveryTypoFails) {
  struct Case {
    const char *name;
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"non-hex character", "Key: 0g\n", "not hex digit pairs"},
      {"blank inside a value", "Key: 00 11\n", "not hex digit pairs"},
      {"odd number of digits", "Key: abc\n", "not hex digit pairs"},
      {"field given twice", "Key: 00\nKey: 01\n", "given twice"},
      {"field nobody reads", "Key: 00\nExtra: 01\n", "fields not checked"},
      {"line without a field", "Key: 00\njunk\n", "not a field"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<host::Bytes> keys;
    EXPECT_NONFATAL_FAILURE(read(c.text, &keys), c.message);
  }
}

TEST(VectorReader, HexHelperRefusesWhatItCannotDecode) {
  host::Bytes out = {0x42};
  EXPECT_FALSE(test_common::parse_hex("0", &out));
  EXPECT_FALSE(test_common::parse_hex("0x00", &out));
  EXPECT_EQ(out, host::Bytes{0x42});  // unchanged on failure
  EXPECT_TRUE(test_common::parse_hex("FFfe", &out));
  EXPECT_EQ(test_common::to_hex(out), "fffe");
  EXPECT_EQ(test_common::to_hex(out, test_common::HexCase::kUpper), "FFFE");
}

}  // namespace
