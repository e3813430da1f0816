// zyn_files_test.cc - zyn's file formats, checked readers and all-or-nothing
// writers, without the library.
#include "zyn_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "zyn_cli.h"

namespace zyn {
namespace {

// Sets the 13-bit field j of a little-endian bit stream.
void SetField(std::vector<uint8_t> &b, size_t j, unsigned w, uint32_t v) {
  for (unsigned i = 0; i < w; ++i) {
    size_t bit = j * w + i;
    b[bit / 8] = static_cast<uint8_t>((b[bit / 8] & ~(1u << (bit % 8))) |
                                      (((v >> i) & 1u) << (bit % 8)));
  }
}

TEST(Formats, EverySizeNamesItsParameterSet) {
  struct Case {
    Parsed (*parse)(const uint8_t *, size_t, unsigned);
    std::vector<size_t> sizes;
    unsigned first;
  };
  auto kyber_sk = [](const uint8_t *d, size_t n, unsigned w) {
    return ParseKyberSecret(d, n, w);
  };
  const Case cases[] = {
      {ParseKyberPublic, {736, 1088, 1440}, 2},
      {+kyber_sk, {1632, 2400, 3168}, 2},
      {ParseKyberCiphertext, {800, 1152, 1504}, 2},
      {ParseDilithiumPublic, {896, 1184, 1472, 1760}, 0},
      {ParseDilithiumSecret, {2096, 2800, 3504, 3856}, 0},
  };
  for (const Case &c : cases) {
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      std::vector<uint8_t> zero(c.sizes[i]);
      Parsed p = c.parse(zero.data(), zero.size(), kAny);
      ASSERT_TRUE(p.ok) << c.sizes[i] << ": " << p.problem;
      EXPECT_EQ(p.param, c.first + i);
      // The same size with the right parameter asked for is accepted, with
      // another one it is refused, naming the expected size.
      EXPECT_TRUE(c.parse(zero.data(), zero.size(), c.first + static_cast<unsigned>(i)).ok);
      unsigned other = c.first + static_cast<unsigned>((i + 1) % c.sizes.size());
      Parsed q = c.parse(zero.data(), zero.size(), other);
      EXPECT_FALSE(q.ok);
      EXPECT_NE(q.problem.find(std::to_string(c.sizes[(i + 1) % c.sizes.size()])),
                std::string::npos)
          << q.problem;
      // One byte more or less is the wrong size.
      std::vector<uint8_t> longer(c.sizes[i] + 1), shorter(c.sizes[i] - 1);
      EXPECT_FALSE(c.parse(longer.data(), longer.size(), kAny).ok);
      EXPECT_FALSE(c.parse(shorter.data(), shorter.size(), kAny).ok);
    }
  }
  Parsed empty = ParseKyberPublic(nullptr, 0);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.problem,
            "wrong size 0 bytes; expected a Kyber public key of 736 (k=2), 1088 (k=3) or "
            "1440 (k=4) bytes");
}

TEST(Formats, KyberSecretKeyFieldsAboveQAreCorruption) {
  for (unsigned k = 2; k <= 4; ++k) {
    std::vector<uint8_t> sk(KyberSecretBytes(k));
    SetField(sk, 256 * k - 1, 13, 7680);  // q - 1 is a valid residue
    EXPECT_TRUE(ParseKyberSecret(sk.data(), sk.size()).ok);
    SetField(sk, 256 * k - 1, 13, 7681);
    Parsed p = ParseKyberSecret(sk.data(), sk.size());
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.problem.find("corrupted"), std::string::npos) << p.problem;
  }
}

TEST(Formats, KyberSecretKeyStoredHashMustMatch) {
  const unsigned k = 3;
  std::vector<uint8_t> sk(KyberSecretBytes(k));
  // A stand-in hash: the first 32 bytes of the public key part, xor 0x5c.
  Sha3Fn fake = [](const uint8_t *d, size_t, uint8_t out[32]) {
    for (int i = 0; i < 32; ++i) out[i] = d[i] ^ 0x5c;
    return true;
  };
  for (int i = 0; i < 32; ++i) sk[768 * k + 32 + i] = 0x5c;
  EXPECT_TRUE(ParseKyberSecret(sk.data(), sk.size(), kAny, fake).ok);
  sk[416 * k] ^= 1;  // damage the embedded public key
  Parsed p = ParseKyberSecret(sk.data(), sk.size(), kAny, fake);
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.problem.find("SHA3-256"), std::string::npos) << p.problem;
  // Without a hash function only the structure is checked.
  EXPECT_TRUE(ParseKyberSecret(sk.data(), sk.size()).ok);
}

TEST(Formats, DilithiumSecretKeyEtaRange) {
  const unsigned eta[4] = {7, 6, 5, 3};
  for (unsigned mode = 0; mode < 4; ++mode) {
    const unsigned w = mode == 3 ? 3 : 4;
    const size_t polys = (mode + 2) + (mode + 3);
    std::vector<uint8_t> sk(DilithiumSecretBytes(mode));
    std::vector<uint8_t> s(sk.begin() + 112, sk.begin() + 112 + polys * 32 * w);
    SetField(s, polys * 256 - 1, w, 2 * eta[mode]);
    std::copy(s.begin(), s.end(), sk.begin() + 112);
    EXPECT_TRUE(ParseDilithiumSecret(sk.data(), sk.size()).ok) << mode;
    SetField(s, polys * 256 - 1, w, 2 * eta[mode] + 1);
    std::copy(s.begin(), s.end(), sk.begin() + 112);
    Parsed p = ParseDilithiumSecret(sk.data(), sk.size());
    EXPECT_FALSE(p.ok) << mode;
    EXPECT_NE(p.problem.find("corrupted"), std::string::npos) << p.problem;
    // The t0 part after s1/s2 takes any 14-bit value.
    std::vector<uint8_t> t0(DilithiumSecretBytes(mode), 0);
    std::fill(t0.begin() + 112 + static_cast<long>(polys * 32 * w), t0.end(), 0xFF);
    EXPECT_TRUE(ParseDilithiumSecret(t0.data(), t0.size()).ok) << mode;
  }
}

TEST(Formats, SignedMessageAtLeastItsSignatureField) {
  const size_t field[4] = {1487, 2044, 2701, 3366};
  for (unsigned mode = 0; mode < 4; ++mode) {
    EXPECT_TRUE(ParseDilithiumSigned(nullptr, field[mode], mode).ok);
    EXPECT_TRUE(ParseDilithiumSigned(nullptr, field[mode] + 100, mode).ok);
    Parsed p = ParseDilithiumSigned(nullptr, field[mode] - 1, mode);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.problem.find(std::to_string(field[mode])), std::string::npos);
  }
  EXPECT_FALSE(ParseDilithiumSigned(nullptr, 5000, 4).ok);
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zyn_files_test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  void Put(const std::string &name, const std::string &content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Get(const std::string &name) const {
    std::vector<uint8_t> b = ReadFile(Path(name));
    return std::string(b.begin(), b.end());
  }
  // Entries of the directory, temporary files included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR *d = opendir(dir_.c_str());
    while (struct dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t Mode(const std::string &name) const {
    struct stat st;
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::string dir_;
};

std::vector<uint8_t> V(const std::string &s) { return {s.begin(), s.end()}; }

TEST_F(FilesTest, WritesNewFilesWithTheirModes) {
  mode_t old = umask(022);
  Output out(false);
  out.Add(Path("key"), V("secret"), kSecretMode);
  out.Add(Path("key.pub"), V("public"), kPublicMode);
  EXPECT_EQ(Entries().size(), 2u);  // only temporaries so far
  EXPECT_FALSE(std::ifstream(Path("key")).good());
  out.Commit();
  umask(old);
  EXPECT_EQ(Get("key"), "secret");
  EXPECT_EQ(Get("key.pub"), "public");
  EXPECT_EQ(Mode("key"), 0600u);
  EXPECT_EQ(Mode("key.pub"), 0644u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"key", "key.pub"}));
}

TEST_F(FilesTest, ExistingFileIsKeptWithoutForce) {
  Put("key.pub", "old");
  // Refused when staged ...
  {
    Output out(false);
    out.Add(Path("key"), V("new secret"), kSecretMode);
    EXPECT_THROW(out.Add(Path("key.pub"), V("new"), kPublicMode), Error);
  }
  // ... and nothing of the set was written, no temporary file is left.
  EXPECT_EQ(Entries(), std::vector<std::string>{"key.pub"});
  EXPECT_EQ(Get("key.pub"), "old");
  // A file that appears between staging and commit is not replaced either,
  // and the other file of the set is not left behind.
  {
    Output out(false);
    out.Add(Path("a"), V("A"), kPublicMode);
    out.Add(Path("b"), V("B"), kPublicMode);
    Put("b", "raced");
    try {
      out.Commit();
      ADD_FAILURE() << "commit replaced an existing file";
    } catch (const Error &e) {
      EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(Path("b")), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"b", "key.pub"}));
  EXPECT_EQ(Get("b"), "raced");
}

TEST_F(FilesTest, ForceReplaces) {
  Put("out", "old");
  WriteFile(Path("out"), V("new"), kSecretMode, true);
  EXPECT_EQ(Get("out"), "new");
  EXPECT_EQ(Mode("out"), 0600u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

TEST_F(FilesTest, FailuresNameTheFile) {
  auto message = [](const std::function<void()> &f) -> std::string {
    try {
      f();
    } catch (const Error &e) {
      EXPECT_EQ(e.code(), kExitFailure);
      return e.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(message([&] { ReadFile(Path("missing")); }),
            Path("missing") + ": cannot open: No such file or directory");
  EXPECT_EQ(message([&] { ReadFile(dir_); }), dir_ + ": is a directory");
  EXPECT_EQ(message([&] { WriteFile(Path("no/such/dir"), V("x"), kPublicMode, false); }).find(
                Path("no/such/dir")),
            0u);
  Put("big", std::string(100, 'x'));
  EXPECT_EQ(message([&] { ReadFile(Path("big"), 99); }),
            Path("big") + ": larger than 99 bytes");
  Put("short.pub", std::string(735, 'x'));
  EXPECT_EQ(message([&] {
              ReadChecked(Path("short.pub"), nullptr, [](const uint8_t *d, size_t n) {
                return ParseKyberPublic(d, n, kAny);
              });
            }),
            Path("short.pub") +
                ": wrong size 735 bytes; expected a Kyber public key of 736 (k=2), 1088 "
                "(k=3) or 1440 (k=4) bytes");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"big", "short.pub"}));
}

TEST(Cli, OptionsAndNumbers) {
  const std::vector<OptionDef> defs = {{{"-k", "--rank"}, true}, {{"-f", "--force"}, false}};
  char a0[] = "zyn", a1[] = "-k3", a2[] = "--force", a3[] = "file", a4[] = "--", a5[] = "-x";
  char *argv[] = {a0, a1, a2, a3, a4, a5};
  Args a = Args::Parse("kem", defs, 6, argv, 1);
  EXPECT_EQ(a.number("-k", 2, 4), 3u);
  EXPECT_TRUE(a.has("-f"));
  EXPECT_EQ(a.positional(), (std::vector<std::string>{"file", "-x"}));

  char b1[] = "--rank=9";
  char *argv_b[] = {a0, b1};
  Args b = Args::Parse("kem", defs, 2, argv_b, 1);
  EXPECT_THROW(b.number("-k", 2, 4), UsageError);

  char c1[] = "--bogus";
  char *argv_c[] = {a0, c1};
  try {
    Args::Parse("kem", defs, 2, argv_c, 1);
    ADD_FAILURE();
  } catch (const UsageError &e) {
    EXPECT_EQ(e.code(), kExitUsage);
    EXPECT_STREQ(e.what(), "kem: unknown option '--bogus' (see 'zyn kem --help')");
  }
  char d1[] = "-k";
  char *argv_d[] = {a0, d1};
  EXPECT_THROW(Args::Parse("kem", defs, 2, argv_d, 1), UsageError);
  char e1[] = "--force=yes";
  char *argv_e[] = {a0, e1};
  EXPECT_THROW(Args::Parse("kem", defs, 2, argv_e, 1), UsageError);

  EXPECT_EQ(ParseHex("00fFa0", "x"), (std::vector<uint8_t>{0x00, 0xff, 0xa0}));
  EXPECT_THROW(ParseHex("abc", "x"), UsageError);
  EXPECT_THROW(ParseHex("zz", "x"), UsageError);
}

}  // namespace
}  // namespace zyn
