// zyn_files_test.cc - zyn's file formats, checked readers and all-or-nothing
// writers, without the library.
#include "zyn_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base64_openssl.h"
#include "bit_stream.h"
#include "zyn_armor.h"
#include "zyn_cli.h"

namespace zyn {
namespace {

// Callers pass a coefficient index j and a field width w in bits, so j = 256 * k - 1 with w = 13
// reaches the last of 256 * k packed values. No length is passed on, so b must already be large
// enough.
void SetField(std::vector<uint8_t> &b, size_t j, unsigned w, uint32_t v) {
  test_common::set_stream_field(b.data(), j, w, v);
}

TEST(Formats, EverySizeNamesItsParameterSet) {
  struct Case {
    Parsed (*parse)(const uint8_t *, size_t, unsigned);
    std::vector<size_t> sizes;
    // The parameter that sizes[0] stands for; the following sizes count up from it by one, so
    // 1088, the second Kyber public key size, must give 2 + 1 = 3.
    unsigned first;
  };
  // ParseKyberSecret takes a hash as a further argument and so does not fit the three-argument
  // pointer in Case. The lambda leaves the hash out, and the unary plus below turns it into a
  // plain function pointer.
  auto kyber_sk = [](const uint8_t *d, size_t n, unsigned w) { return ParseKyberSecret(d, n, w); };
  const Case cases[] = {
      {ParseKyberPublic, {736, 1088, 1440}, 2},
      {+kyber_sk, {1632, 2400, 3168}, 2},
      {ParseKyberCiphertext, {800, 1152, 1504}, 2},
      {ParseDilithiumPublic, {896, 1184, 1472, 1760}, 0},
      {ParseDilithiumSecret, {2096, 2800, 3504, 3856}, 0},
  };
  for (const Case &c : cases) {
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // Zero bytes also pass the range checks on the secret key fields, so the length alone
      // decides the outcome here.
      std::vector<uint8_t> zero(c.sizes[i]);
      Parsed p = c.parse(zero.data(), zero.size(), kAny);
      ASSERT_TRUE(p.ok) << c.sizes[i] << ": " << p.problem;
      EXPECT_EQ(p.param, c.first + i);
      // The same size with the right parameter asked for is accepted, with
      // another one it is refused, naming the expected size.
      EXPECT_TRUE(c.parse(zero.data(), zero.size(), c.first + static_cast<unsigned>(i)).ok);
      // Picks the next size in the list and wraps at the end: for k = 4 it asks for k = 2, and the
      // refusal must then mention 736.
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
  // With a null pointer and length 0 the parser has to judge by size alone, before it touches the
  // data.
  Parsed empty = ParseKyberPublic(nullptr, 0);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.problem,
            "wrong size 0 bytes; expected a Kyber public key of 736 (k=2), 1088 (k=3) or "
            "1440 (k=4) bytes");
}

TEST(Formats, KyberSecretKeyFieldsAboveQAreCorruption) {
  // A 13-bit field can hold up to 8191, so 7681 to 8191 can be stored without being residues mod
  // q. The last field is the one changed (index 511 for k = 2), so a check that stops a field or a
  // polynomial early would fail here.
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
  // The stored hash follows 416 * k secret bytes and a public key of 352 * k + 32 bytes: for k = 3
  // that is 1248 + 1088 = 2336 = 768 * 3 + 32. The public key is still all zero, so the fake hash
  // of it is 0x5c in each byte.
  for (int i = 0; i < 32; ++i) sk[768 * k + 32 + i] = 0x5c;
  EXPECT_TRUE(ParseKyberSecret(sk.data(), sk.size(), kAny, fake).ok);
  // Byte 416 * k is the first one of the public key, which the fake hash reads: its first output
  // byte becomes 0x5d while the stored one stays 0x5c.
  sk[416 * k] ^= 1;  // damage the embedded public key
  Parsed p = ParseKyberSecret(sk.data(), sk.size(), kAny, fake);
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.problem.find("SHA3-256"), std::string::npos) << p.problem;
  // Without a hash function only the structure is checked.
  EXPECT_TRUE(ParseKyberSecret(sk.data(), sk.size()).ok);
}

TEST(Formats, DilithiumSecretKeyEtaRange) {
  // Coefficients are stored as values from 0 to 2 * eta. For eta = 7 that leaves 15 as the one bad
  // 4-bit value, for eta = 3 it leaves 7 as the one bad 3-bit value.
  const unsigned eta[4] = {7, 6, 5, 3};
  for (unsigned mode = 0; mode < 4; ++mode) {
    const unsigned w = mode == 3 ? 3 : 4;
    // The mode + 2 polynomials of s1 and the mode + 3 of s2 lie next to each other in the same
    // packing, 32 * w bytes each. Mode 0 has 5 of them, 640 bytes.
    const size_t polys = (mode + 2) + (mode + 3);
    std::vector<uint8_t> sk(DilithiumSecretBytes(mode));
    // The fields are edited in a copy that starts at s1, so that their index counts from zero.
    // Indexing from the start of the key would not work for w = 3, as the 112 bytes before s1 are
    // 896 bits, which is no multiple of 3.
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
    // With s1 and s2 left at zero and each later bit set, a range check that runs on past s2 would
    // refuse this key.
    std::fill(t0.begin() + 112 + static_cast<long>(polys * 32 * w), t0.end(), 0xFF);
    EXPECT_TRUE(ParseDilithiumSecret(t0.data(), t0.size()).ok) << mode;
  }
}

TEST(Formats, SignedMessageAtLeastItsSignatureField) {
  const size_t field[4] = {1487, 2044, 2701, 3366};
  for (unsigned mode = 0; mode < 4; ++mode) {
    // The data pointer is null throughout this test, so the answer has to come from the length and
    // the mode. A length equal to the field is accepted, which is a signed message with nothing
    // beyond its signature field.
    EXPECT_TRUE(ParseDilithiumSigned(nullptr, field[mode], mode).ok);
    EXPECT_TRUE(ParseDilithiumSigned(nullptr, field[mode] + 100, mode).ok);
    Parsed p = ParseDilithiumSigned(nullptr, field[mode] - 1, mode);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.problem.find(std::to_string(field[mode])), std::string::npos);
  }
  // There is no mode 4, so it is refused although 5000 bytes would be enough for each of the four
  // real modes.
  EXPECT_FALSE(ParseDilithiumSigned(nullptr, 5000, 4).ok);
}

// Gives each test an empty directory of its own. The tests compare its whole listing with what
// they expect, so a temporary file that a writer leaves behind shows up as a failure.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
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
    // The stream is a temporary that is destroyed at the end of this statement, so the content is
    // flushed and the file closed before Put returns. An existing file is truncated first.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Get(const std::string &name) const {
    // Goes through ReadFile, so a missing file throws Error and does not pass for an empty one.
    std::vector<uint8_t> b = ReadFile(Path(name));
    return std::string(b.begin(), b.end());
  }
  // Entries of the directory, temporary files included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR *d = opendir(dir_.c_str());
    while (struct dirent *e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
        names.emplace_back(e->d_name);
      }
    }
    closedir(d);
    // readdir promises no order; sorting lets the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t Mode(const std::string &name) const {
    struct stat st;
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
  }
  std::string dir_;
};

std::vector<uint8_t> V(const std::string &s) { return {s.begin(), s.end()}; }

TEST_F(FilesTest, WritesNewFilesWithTheirModes) {
  // The umask is fixed so that the modes checked below do not depend on the environment: 022 takes
  // nothing away from 0600 or 0644. It belongs to the whole process and is put back after the
  // commit.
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
    // The block ends the life of out before the directory is listed, so a temporary file still
    // held for "key" must be gone by then.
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
    // Both Add calls have already succeeded when "b" appears, so the check made while staging
    // cannot catch it and Commit has to notice by itself.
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
  // The old file has whatever mode the umask gave it; the replacement must carry the mode passed
  // to WriteFile.
  EXPECT_EQ(Mode("out"), 0600u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

TEST_F(FilesTest, FailuresNameTheFile) {
  // Returns the text of the Error that f throws and checks its exit code on the way. The fixed
  // text for "nothing thrown" makes a missing error fail the comparison with a readable result.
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
  // A result of 0 from find means that the message starts with the path; the wording after it is
  // left open.
  EXPECT_EQ(message([&] {
              WriteFile(Path("no/such/dir"), V("x"), kPublicMode, false);
            }).find(Path("no/such/dir")),
            0u);
  Put("big", std::string(100, 'x'));
  // 100 bytes against a limit of 99: one byte over is already refused.
  EXPECT_EQ(message([&] { ReadFile(Path("big"), 99); }), Path("big") + ": larger than 99 bytes");
  Put("short.pub", std::string(735, 'x'));
  // 735 is one byte short of the k = 2 size. The message must be the path, a colon and then the
  // parser's own problem text.
  EXPECT_EQ(message([&] {
              ReadChecked(Path("short.pub"), nullptr,
                          [](const uint8_t *d, size_t n) { return ParseKyberPublic(d, n, kAny); });
            }),
            Path("short.pub") +
                ": wrong size 735 bytes; expected a Kyber public key of 736 (k=2), 1088 "
                "(k=3) or 1440 (k=4) bytes");
  // The failed WriteFile must not have left a temporary file or a directory behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"big", "short.pub"}));
}

TEST_F(FilesTest, SecondFileAppearingMidCommitLeavesNoHalfPair) {
  // The second target appears after the first file was put in place: the
  // commit must take the first one back, keep the stranger's file and leave
  // no temporary file.
  {
    Output out(false);
    out.Add(Path("pair"), V("secret"), kSecretMode);
    out.Add(Path("pair.pub"), V("public"), kPublicMode);
    // The hook receives the number of files already in place. At 1 the secret key has its final
    // name and the public key does not, a moment that a file created before Commit cannot
    // reproduce.
    out.set_before_place_for_test([&](size_t placed) {
      if (placed == 1) Put("pair.pub", "raced");
    });
    try {
      out.Commit();
      ADD_FAILURE() << "commit replaced a file that appeared while it worked";
    } catch (const Error &e) {
      EXPECT_EQ(std::string(e.what()),
                Path("pair.pub") + ": already exists (use --force to overwrite)");
    }
  }
  // "pair" is missing from the list because the commit had to undo a file it had already placed.
  EXPECT_EQ(Entries(), std::vector<std::string>{"pair.pub"});
  EXPECT_EQ(Get("pair.pub"), "raced");
}

TEST_F(FilesTest, OnlyRegularFilesAreReplaced) {
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
  auto message = [](const std::function<void()> &f) -> std::string {
    try {
      f();
    } catch (const Error &e) {
      return e.what();
    }
    return "(no error)";
  };
  // Force is set here, and a directory is still refused.
  EXPECT_EQ(message([&] { WriteFile(Path("dir"), V("x"), kPublicMode, true); }),
            Path("dir") + ": is a directory");
  // A link is followed: the file it points to is replaced, the link stays.
  Put("target", "old");
  // A relative link target is resolved from the directory of the link, not from the working
  // directory, so this points at the "target" written above.
  ASSERT_EQ(symlink("target", Path("link").c_str()), 0);
  EXPECT_EQ(message([&] { WriteFile(Path("link"), V("new"), kPublicMode, false); }),
            Path("link") + ": already exists (use --force to overwrite)");
  WriteFile(Path("link"), V("new"), kPublicMode, true);
  struct stat st;
  // lstat describes the link itself; stat would follow it and report a regular file even if the
  // link had been replaced by one.
  ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("target"), "new");
  // Force does not help when the link leads nowhere. The listing at the end also shows that no
  // file "nowhere" was created.
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  EXPECT_NE(message([&] {
              WriteFile(Path("dangling"), V("x"), kPublicMode, true);
            }).find("symbolic link to nothing"),
            std::string::npos);
  // /dev/null is written into, with or without --force, and stays a device.
  WriteFile("/dev/null", V("x"), kPublicMode, false);
  // Replacing by rename would put a regular file where the device was, so the device type is
  // checked after both writes.
  WriteFile("/dev/null", V("x"), kPublicMode, true);
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "dir", "link", "target"}));
}

TEST_F(FilesTest, InputMapsFilesAndReadsPipesWhole) {
  // 3 MiB of random bytes from a fixed seed: the run is repeatable, and a lost, repeated or
  // shifted block changes the comparison, which a constant fill would hide.
  std::string content(3 << 20, '\0');
  std::mt19937 rng(12);
  for (char &c : content) c = static_cast<char>(rng());
  Put("data", content);
  // The limit equals the size and is accepted; one byte less, below, is refused.
  Input mapped = Input::Read(Path("data"), content.size());
  ASSERT_EQ(mapped.size(), content.size());
  EXPECT_EQ(std::memcmp(mapped.data(), content.data(), content.size()), 0);
  try {
    Input::Read(Path("data"), content.size() - 1);
    ADD_FAILURE() << "read over the limit";
  } catch (const Error &e) {
    EXPECT_EQ(std::string(e.what()),
              Path("data") + ": larger than " + std::to_string(content.size() - 1) + " bytes");
  }
  Put("empty", "");
  // mmap does not accept a length of zero, so an empty file is a case of its own.
  EXPECT_EQ(Input::Read(Path("empty"), 10).size(), 0u);
  // Through a pipe on standard input, past the first growth of the buffer.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Keeps the real standard input so that it can be put back after the read.
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  // A pipe holds far less than 3 MiB, so writing from this thread would block before Input::Read
  // had started to drain it.
  std::thread writer([&] {
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n = write(fds[1], content.data() + done, content.size() - done);
      if (n <= 0) break;
      // write may take only part of what it is given, so the loop carries on from the bytes
      // already done.
      done += static_cast<size_t>(n);
    }
    // Closing the write end is what gives the reader its end of file; while it stays open, a read
    // for more data would wait.
    close(fds[1]);
  });
  Input piped = Input::Read("-", content.size());
  // Joined before the ASSERT below, which can return from the test: destroying a thread that is
  // still joinable calls std::terminate.
  writer.join();
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_EQ(piped.size(), content.size());
  EXPECT_EQ(std::memcmp(piped.data(), content.data(), content.size()), 0);
}

TEST_F(FilesTest, MappedFileThatShrinksEndsWithItsName) {
  Put("data", std::string(1 << 16, 'x'));
  // Runs in a child process. Touching a mapped page beyond the new end of the file raises SIGBUS,
  // which must end in the normal failure exit with the file named on standard error. The file
  // spans 16 steps of 4096 bytes, and the volatile sum keeps the compiler from dropping the reads.
  // Exit codes 3, 4 and 5 tell a failed truncate and reads that went through apart from the
  // expected end.
  EXPECT_EXIT(
      {
        Input in = Input::Read(Path("data"), 1 << 20);
        if (truncate(Path("data").c_str(), 0) != 0) std::_Exit(3);
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < in.size(); i += 4096) sum = static_cast<uint8_t>(sum + in.data()[i]);
        std::_Exit(sum == 0 ? 4 : 5);
      },
      ::testing::ExitedWithCode(kExitFailure),
      "zyn: " + Path("data") + ": the file shrank while it was read");
}

TEST_F(FilesTest, PassphraseFileIsItsFirstLine) {
  // The line ends at the first newline, and a carriage return before it goes too. Spaces stay,
  // inside and at the end, because trimming them would change the passphrase. An empty file gives
  // an empty passphrase, not an error.
  const std::pair<std::string, std::string> cases[] = {
      {"horse\n", "horse"},
      {"horse\r\nsecond\n", "horse"},
      {"no newline", "no newline"},
      {"\n", ""},
      {"", ""},
      {"two  words \n", "two  words "},
  };
  for (const auto &[content, passphrase] : cases) {
    Put("pw", content);
    EXPECT_EQ(ReadPassphraseFile(Path("pw")), passphrase) << content;
  }
}

// ---------------------------------------------------------------- armor

using test_common::base64_decode;
using test_common::base64_encode;

Unarmored UnarmorText(const std::string &text, Kind kind) {
  return Unarmor(reinterpret_cast<const uint8_t *>(text.data()), text.size(), kind, base64_decode);
}

TEST(Armor, RoundTripsEveryLength) {
  std::mt19937 rng(7);
  const ArmorHeaders headers = {{"Key-Id", "0011223344556677"}, {"Parameters", "k=3"}};
  // The lengths cover the three possible paddings and the line boundary: 48 bytes make exactly one
  // line of 64 characters, 49 start a second one.
  for (size_t n = 0; n < 200; ++n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
    std::string text = Armor(Kind::kKyberPublic, headers, bytes.data(), n, base64_encode);
    ASSERT_TRUE(LooksArmored(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    // Lines of at most 64 characters.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      EXPECT_LE(i - start, 64u) << text;
      start = i + 1;
    }
    Unarmored u = UnarmorText(text, Kind::kKyberPublic);
    ASSERT_TRUE(u.ok) << n << ": " << u.problem;
    EXPECT_EQ(u.bytes, bytes);
    EXPECT_EQ(u.headers, headers);
    EXPECT_EQ(u.Header("Key-Id"), "0011223344556677");
    // A header that is absent reads as an empty string.
    EXPECT_EQ(u.Header("Comment"), "");
  }
  // A large input goes through the codec in pieces.
  std::vector<uint8_t> big(1 << 20);
  for (uint8_t &b : big) b = static_cast<uint8_t>(rng());
  // 1048576 bytes are encoded in six pieces, five of 196608 and one of 65536. The last is no
  // multiple of 3, so padding after several pieces is covered as well.
  std::string text = Armor(Kind::kDilithiumSigned, {}, big.data(), big.size(), base64_encode);
  Unarmored u = UnarmorText(text, Kind::kDilithiumSigned);
  ASSERT_TRUE(u.ok) << u.problem;
  EXPECT_EQ(u.bytes, big);
}

TEST(Armor, RawBytesAreNotArmor) {
  // These 15 characters match the marker as far as they go, so the length has to be checked before
  // the comparison.
  const std::string raw = "-----BEGIN JVOP";  // one character short of the marker
  EXPECT_FALSE(LooksArmored(reinterpret_cast<const uint8_t *>(raw.data()), raw.size()));
  std::vector<uint8_t> zero(1088);
  EXPECT_FALSE(LooksArmored(zero.data(), zero.size()));
}

TEST(Armor, MalformedTextIsRefused) {
  // AAEC stands for the bytes 0, 1, 2 and Aw== for 3. The short first line shows that reading does
  // not insist on lines of 64 characters.
  const std::string good =
      "-----BEGIN JVOP DILITHIUM SIGNATURE-----\nKey-Id: 00\n\nAAEC\nAw==\n"
      "-----END JVOP DILITHIUM SIGNATURE-----\n";
  Unarmored ok = UnarmorText(good, Kind::kDilithiumSignature);
  ASSERT_TRUE(ok.ok) << ok.problem;
  EXPECT_EQ(ok.bytes, (std::vector<uint8_t>{0, 1, 2, 3}));
  struct Case {
    std::string text, problem;
  };
  const std::string begin = "-----BEGIN JVOP DILITHIUM SIGNATURE-----\n";
  const std::string end = "-----END JVOP DILITHIUM SIGNATURE-----\n";
  // The padding cases fail at different steps. "A===" has a pad too early in its line and is
  // refused there. "AA=C" and "AA==" followed by another line pass the line check, and only the
  // check of the joined text finds the misplaced pad.
  const Case cases[] = {
      {"-----BEGIN JVOP KYBER CIPHERTEXT-----\n\nAAEC\n-----END JVOP KYBER CIPHERTEXT-----\n",
       "it is labelled"},
      {"junk\n" + good, "the first line is not"},
      {begin + "Key-Id 00\n\nAAEC\n" + end, "is not a header"},
      {begin + "Key-Id: 00\nAAEC\n" + end, "is not a header"},
      {begin + "Key-Id: 0\r0\n\nAAEC\n" + end, "is not a header"},
      {begin + "\nAAEC\n", "no '-----END JVOP DILITHIUM SIGNATURE-----' line"},
      {begin + "\nAAEC\n" + end + "more\n", "text after the end line"},
      {begin + "\nAA EC\n" + end, "is not base64"},
      {begin + "\nAA=C\n" + end, "not whole"},
      {begin + "\nAAE\n" + end, "not whole"},
      {begin + "\nAA==\nAAEC\n" + end, "not whole"},
      {begin + "\nA===\n" + end, "is not base64"},
      {begin + "Key-Id: 00", "no empty line after the headers"},
      {"", "the first line is not"},
  };
  for (const Case &c : cases) {
    Unarmored u = UnarmorText(c.text, Kind::kDilithiumSignature);
    EXPECT_FALSE(u.ok) << c.text;
    EXPECT_NE(u.problem.find(c.problem), std::string::npos) << c.text << " -> " << u.problem;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(u.problem.rfind("not a Dilithium signature in text form: ", 0), 0u) << u.problem;
    EXPECT_TRUE(u.bytes.empty());
  }
  // CRLF line ends are line ends.
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(UnarmorText(crlf, Kind::kDilithiumSignature).ok);
}

TEST(Armor, KeyIdIsTheFirstEightBytesOfTheHash) {
  // The digest counts up from 0xa0, so the expected id shows which bytes were used and in what
  // order.
  Sha3Fn fake = [](const uint8_t *, size_t, uint8_t out[32]) {
    for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(0xa0 + i);
    return true;
  };
  const uint8_t pk[4] = {1, 2, 3, 4};
  EXPECT_EQ(KeyIdOf(pk, sizeof pk, fake), "a0a1a2a3a4a5a6a7");
  // Without a hash function there is no id, and that is not an error.
  EXPECT_EQ(KeyIdOf(pk, sizeof pk, nullptr), "");
}

// ---------------------------------------------------------------- protected keys

std::vector<uint8_t> ProtectedFile(Kind kind, unsigned param, const KdfParams &kdf) {
  uint8_t salt[kProtectedSaltBytes], nonce[kProtectedNonceBytes];
  for (size_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < sizeof nonce; ++i) nonce[i] = static_cast<uint8_t>(0x40 + i);
  std::vector<uint8_t> f = ProtectedHeader(kind, param, kdf, salt, nonce);
  // Nothing is encrypted here: ciphertext and tag are filler of the right length, which is enough
  // because ParseProtected looks at the header and the total size only.
  f.resize(f.size() + SecretKeyBytes(kind, param) + kProtectedTagBytes, 0x77);
  return f;
}

TEST(Protected, HeaderLayoutRoundTrips) {
  const KdfParams kdf{3, 65536, 1};
  std::vector<uint8_t> f = ProtectedFile(Kind::kDilithiumSecret, 2, kdf);
  // The 24 bytes compared below are the 8 magic bytes, then scheme 02, parameter 02, key
  // derivation 01 and a zero byte, then t = 3, m = 65536 (00010000) and p = 1 as big-endian 32-bit
  // numbers.
  ASSERT_EQ(f.size(), kProtectedHeaderBytes + 3504 + kProtectedTagBytes);
  // The documented layout, byte for byte.
  EXPECT_EQ(Hex(f.data(), 24),
            "4a564f50534543010202010000000003000100000000000"
            "1");
  EXPECT_EQ(f[24], 0);
  EXPECT_EQ(f[40], 0x40);
  ASSERT_TRUE(LooksProtected(f.data(), f.size()));
  Protected pr;
  Parsed p = ParseProtected(f.data(), f.size(), Kind::kDilithiumSecret, kAny, &pr);
  ASSERT_TRUE(p.ok) << p.problem;
  EXPECT_EQ(p.param, 2u);
  EXPECT_EQ(pr.kdf.iterations, 3u);
  EXPECT_EQ(pr.kdf.memory_kib, 65536u);
  EXPECT_EQ(pr.kdf.lanes, 1u);
  // The fields of Protected point into the parsed buffer and are not copies, so f has to outlive
  // pr.
  EXPECT_EQ(pr.salt, f.data() + 24);
  EXPECT_EQ(pr.nonce, f.data() + 40);
  EXPECT_EQ(pr.cipher, f.data() + kProtectedHeaderBytes);
  EXPECT_EQ(pr.cipher_len, 3504u);
  EXPECT_EQ(pr.tag, f.data() + f.size() - kProtectedTagBytes);
  EXPECT_TRUE(ParseProtected(f.data(), f.size(), Kind::kDilithiumSecret, 2, nullptr).ok);
}

TEST(Protected, BadHeadersAreRefused) {
  struct Case {
    Kind kind;
    // param is written into the header, want is what the caller asks for.
    unsigned param, want;
    KdfParams kdf;
    int cut;  // bytes taken off the end (negative: added)
    std::string problem;
  };
  const KdfParams good{1, 64, 1};
  // Each case breaks one rule and keeps the others. 15 KiB for two lanes is below the 8 KiB needed
  // per lane, while 65 lanes get their full 520 KiB, so that only the lane limit can refuse them.
  // An intact k = 3 file has 2468 bytes, hence 2467 and 2469.
  const Case cases[] = {
      {Kind::kKyberSecret, 3, 2, good, 0, "other parameter set (k=3)"},
      {Kind::kKyberSecret, 5, kAny, good, 0, "unknown or other parameter set (k=5)"},
      {Kind::kDilithiumSecret, 4, kAny, good, 0, "(mode 4)"},
      {Kind::kKyberSecret, 3, kAny, {0, 64, 1}, 0, "out of bounds (t=0"},
      {Kind::kKyberSecret, 3, kAny, {1025, 64, 1}, 0, "out of bounds (t=1025"},
      {Kind::kKyberSecret, 3, kAny, {1, 15, 2}, 0, "out of bounds"},
      {Kind::kKyberSecret, 3, kAny, {1, kKdfMaxMemoryKib + 1, 1}, 0, "out of bounds"},
      {Kind::kKyberSecret, 3, kAny, {1, 64, 0}, 0, "p=0"},
      {Kind::kKyberSecret, 3, kAny, {1, 8 * 65, 65}, 0, "p=65"},
      {Kind::kKyberSecret, 3, kAny, good, 1, "wrong size 2467 bytes"},
      {Kind::kKyberSecret, 3, kAny, good, -1, "wrong size 2469 bytes"},
  };
  for (const Case &c : cases) {
    // Built with a parameter set that exists, then the byte under test set.
    const bool known = c.kind == Kind::kKyberSecret ? c.param >= 2 && c.param <= 4 : c.param <= 3;
    std::vector<uint8_t> f = ProtectedFile(c.kind, known ? c.param : 2, c.kdf);
    // For k = 5 the file has the size of a k = 2 key, yet the message must speak of k=5: the
    // parameter is judged before the size.
    f[9] = static_cast<uint8_t>(c.param);
    if (c.cut > 0) f.resize(f.size() - static_cast<size_t>(c.cut));
    if (c.cut < 0) f.push_back(0);
    Parsed p = ParseProtected(f.data(), f.size(), c.kind, c.want, nullptr);
    EXPECT_FALSE(p.ok) << c.problem;
    EXPECT_NE(p.problem.find(c.problem), std::string::npos) << p.problem;
  }
  std::vector<uint8_t> kyber = ProtectedFile(Kind::kKyberSecret, 3, good);
  EXPECT_NE(ParseProtected(kyber.data(), kyber.size(), Kind::kDilithiumSecret, kAny, nullptr)
                .problem.find("another scheme"),
            std::string::npos);
  kyber[10] = 2;
  EXPECT_NE(ParseProtected(kyber.data(), kyber.size(), Kind::kKyberSecret, kAny, nullptr)
                .problem.find("unknown key derivation"),
            std::string::npos);
  // Byte 7 is the last of the magic bytes, so a file with another version no longer counts as
  // protected at all.
  kyber[7] = 2;  // another format version
  EXPECT_FALSE(LooksProtected(kyber.data(), kyber.size()));
  EXPECT_FALSE(ParseProtected(kyber.data(), kyber.size(), Kind::kKyberSecret, kAny, nullptr).ok);
}

TEST(Cli, OptionsAndNumbers) {
  // The flag says whether an option takes a value. The values are looked up by the first name,
  // "-k", even when "--rank" was given.
  const std::vector<OptionDef> defs = {{{"-k", "--rank"}, true}, {{"-f", "--force"}, false}};
  // Covers a value attached to a short option, a plain flag, and "--", after which "-x" is an
  // operand and not an option.
  char a0[] = "zyn", a1[] = "-k3", a2[] = "--force", a3[] = "file", a4[] = "--", a5[] = "-x";
  char *argv[] = {a0, a1, a2, a3, a4, a5};
  Args a = Args::Parse("kem", defs, 6, argv, 1);
  EXPECT_EQ(a.number("-k", 2, 4), 3u);
  EXPECT_TRUE(a.has("-f"));
  EXPECT_EQ(a.positional(), (std::vector<std::string>{"file", "-x"}));

  char b1[] = "--rank=9";
  char *argv_b[] = {a0, b1};
  Args b = Args::Parse("kem", defs, 2, argv_b, 1);
  // Parse accepts the 9; the range is checked only when the number is asked for.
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
  // "-k" needs a value and is the last argument.
  EXPECT_THROW(Args::Parse("kem", defs, 2, argv_d, 1), UsageError);
  char e1[] = "--force=yes";
  char *argv_e[] = {a0, e1};
  // The reverse case: a flag that takes no value is given one.
  EXPECT_THROW(Args::Parse("kem", defs, 2, argv_e, 1), UsageError);

  EXPECT_EQ(ParseHex("00fFa0", "x"), (std::vector<uint8_t>{0x00, 0xff, 0xa0}));
  // An odd number of digits leaves half a byte, which is refused and not padded.
  EXPECT_THROW(ParseHex("abc", "x"), UsageError);
  EXPECT_THROW(ParseHex("zz", "x"), UsageError);
}

}  // namespace
}  // namespace zyn
