// zyn_cmd_argon2.cc - zyn argon2 hash|verify through the extension table.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

// Implements the argon2 command: it picks the subcommand, parses the options, obtains the password
// and calls the Argon2 functions of the extension table. Hash validates its parameters and settles
// the salt before it reads the password, so a bad option fails without a prompt. Verify takes the
// Argon2 type from the encoded text and needs only the password besides. Both wipe the password
// string right after the library call and before looking at the result, so that the error paths
// are covered too.
const char kHelp[] =
    "usage: zyn argon2 hash [--type id|i|d] [-t ITERATIONS] [-m KIB] [-p LANES]\n"
    "                       [-l LENGTH] [--salt HEX] [--password-file FILE] [--raw]\n"
    "       zyn argon2 verify [--password-file FILE] ENCODED\n"
    "\n"
    "Argon2 password hashing (RFC 9106) with libargon2 through the library's\n"
    "extension table. The password is the content of --password-file, its\n"
    "bytes taken exactly as they are (a trailing newline is part of it), or\n"
    "else read from standard input, where one trailing \"\\n\" and then one\n"
    "\"\\r\" are removed; on a terminal it is prompted for without echo and\n"
    "ends at the first newline.\n"
    "\n"
    "hash    prints the encoded hash ($argon2id$v=19$m=...,t=...,p=...$salt$hash);\n"
    "        with --raw the raw hash as hex instead. Defaults: Argon2id, t=3,\n"
    "        m=65536 KiB, p=4, 32-byte hash, random 16-byte salt (drawn from a\n"
    "        core library; without one, give --salt). From 256 MiB of memory on,\n"
    "        a progress line on stderr when that is a terminal.\n"
    "verify  checks the password against ENCODED; prints 'OK' (exit 0) or fails\n"
    "        with 'password does not match' (exit 1).\n"
    "\n"
    "  --type T              id (default), i or d\n"
    "  -t, --iterations N    time cost, at least 1\n"
    "  -m, --memory KIB      memory cost in KiB, at least 8 per lane\n"
    "  -p, --parallelism N   lanes (threads), 1 ... 16777215\n"
    "  -l, --length N        hash length in bytes, 4 ... 1024\n"
    "      --salt HEX        salt, at least 8 bytes\n"
    "      --password-file F the password is F's bytes, nothing removed\n"
    "      --raw             print the raw hash as hex\n";

// Both subcommands parse with this table. The first name in an entry is the key for lookups, so
// the code below asks for "-t" and "-m", not for the long forms.
const std::vector<OptionDef> kOptions = {
    {{"--type"}, true},          {{"-t", "--iterations"}, true},
    {{"-m", "--memory"}, true},  {{"-p", "--parallelism"}, true},
    {{"-l", "--length"}, true},  {{"--salt"}, true},
    {{"--password-file"}, true}, {{"--raw"}, false},
};

// Tries the password file, then a prompt on a terminal, then piped input. The caller owns the
// returned string and has to wipe it.
std::string ReadPassword(const Args &a) {
  std::vector<uint8_t> bytes;
  // Declared after bytes and so destroyed before it: the buffer is cleared while it still exists,
  // on return as well as on an exception, after the result has been copied out.
  Wiped<std::vector<uint8_t>> wipe_bytes(bytes);
  if (a.has("--password-file")) {
    bytes = ReadFile(*a.value("--password-file"), 1 << 20);
    return std::string(bytes.begin(), bytes.end());
  }
  if (IsTerminal(STDIN_FILENO)) return ReadPassphrase("Password", false, "--password-file FILE");
  bytes = ReadFile("-", 1 << 20);
  std::string pw(bytes.begin(), bytes.end());
  // The order matters: "pw\r\n" loses the newline and then the carriage return, while "pw\n\n"
  // keeps one newline. The tests for empty text protect back() and pop_back().
  if (!pw.empty() && pw.back() == '\n') pw.pop_back();
  if (!pw.empty() && pw.back() == '\r') pw.pop_back();
  return pw;
}

int Hash(const Args &a) {
  if (!a.positional().empty()) {
    throw UsageError("argon2 hash: unexpected argument '" + a.positional().front() + "'");
  }
  argon2_type type = Argon2_id;
  if (a.has("--type")) {
    std::string t = *a.value("--type");
    if (t == "id" || t == "argon2id") {
      type = Argon2_id;
    } else if (t == "i" || t == "argon2i") {
      type = Argon2_i;
    } else if (t == "d" || t == "argon2d") {
      type = Argon2_d;
    } else {
      throw UsageError("argon2 hash: --type wants id, i or d, not '" + t + "'");
    }
  }
  // The upper bounds passed to number fit 32 bits, so these casts lose nothing.
  const uint32_t t_cost = static_cast<uint32_t>(a.number("-t", 1, 0xFFFFFFFFu).value_or(3));
  const uint32_t lanes = static_cast<uint32_t>(a.number("-p", 1, 0xFFFFFF).value_or(4));
  const uint32_t m_cost = static_cast<uint32_t>(a.number("-m", 8, 0xFFFFFFFFu).value_or(65536));
  // The lower bound of 8 above only suits one lane; 4 lanes need 32 KiB. The product cannot
  // overflow, as 8 * 16777215 is 134217720. The default memory is checked too: 65536 KiB is enough
  // for 8192 lanes and no more.
  if (m_cost < 8 * lanes) {
    throw UsageError("argon2 hash: -m " + std::to_string(m_cost) +
                     " KiB is less than 8 KiB per lane (" + std::to_string(lanes) + " lanes)");
  }
  const uint32_t hash_len = static_cast<uint32_t>(a.number("-l", 4, 1024).value_or(32));
  std::vector<uint8_t> salt;
  // Stays empty when --salt is given, so hashing with a given salt works without a core library.
  std::unique_ptr<AttachedSession> session;
  if (a.has("--salt")) {
    salt = ParseHex(*a.value("--salt"), "argon2 hash --salt");
    if (salt.size() < 8) throw UsageError("argon2 hash: --salt must be at least 8 bytes");
  } else {
    try {
      session = std::make_unique<AttachedSession>();
    } catch (const Error &e) {
      // Wraps the reason in a hint at the way out; the new Error has the default exit code 1,
      // whatever code e carried.
      throw Error(std::string("argon2 hash: a random salt needs a core library (") + e.what() +
                  "); give --salt HEX");
    }
    salt = RandomBytes(*session, 16);
  }
  const Ext &x = Ext::Get();
  std::string pw = ReadPassword(a);
  std::vector<uint8_t> hash(hash_len);
  // The encoded length depends on the decimal digits of the costs and on the salt and hash sizes,
  // so it is computed with the very values hashed below.
  size_t enc_len = x.argon2_encodedlen(t_cost, m_cost, lanes, static_cast<uint32_t>(salt.size()),
                                       hash_len, type);
  std::vector<char> encoded(enc_len + 1);
  int rc;
  {
    // The line appears from -m 262144 on, since 262144 * 1024 is 256 MiB. The widening comes
    // before the multiplication because 4194304 KiB in bytes would already wrap to 0 in 32 bits.
    // The inner scope ends the progress line before a result or an error is printed.
    Progress progress(uint64_t{m_cost} * 1024 >= kLongWorkBytes,
                      "hashing with " + std::to_string(m_cost / 1024) +
                          " MiB, t=" + std::to_string(t_cost) + " ...");
    rc = x.argon2_hash(t_cost, m_cost, lanes, pw.data(), pw.size(), salt.data(), salt.size(),
                       hash.data(), hash.size(), encoded.data(), encoded.size(), type,
                       ARGON2_VERSION_13);
  }
  Wipe(pw);
  if (rc != ARGON2_OK) throw Error(std::string("argon2: ") + x.argon2_error_message(rc));
  if (a.has("--raw")) {
    std::printf("%s\n", Hex(hash).c_str());
  } else {
    std::printf("%s\n", encoded.data());
  }
  return 0;
}

// No cost options are needed: iterations, memory, lanes, salt and expected hash are all part of
// the encoded text, which argon2_verify decodes itself.
int Verify(const Args &a) {
  if (a.positional().size() != 1) {
    throw UsageError("argon2 verify: give exactly one ENCODED hash (see 'zyn argon2 --help')");
  }
  const std::string encoded = a.positional().front();
  argon2_type type;
  if (!Argon2TypeOf(encoded, &type)) {
    throw Error("argon2 verify: '" + encoded +
                "' is not an encoded Argon2 hash (expected $argon2id$, $argon2i$ or $argon2d$)");
  }
  const Ext &x = Ext::Get();
  std::string pw = ReadPassword(a);
  int rc = x.argon2_verify(encoded.c_str(), pw.data(), pw.size(), type);
  Wipe(pw);
  // A wrong password gets its own message, apart from errors such as a malformed encoding; both
  // end with exit code 1.
  if (rc == ARGON2_VERIFY_MISMATCH) throw Error("argon2 verify: password does not match");
  if (rc != ARGON2_OK) throw Error(std::string("argon2 verify: ") + x.argon2_error_message(rc));
  std::printf("OK\n");
  return 0;
}

}  // namespace

// first is the index of the subcommand in argv, and parsing resumes one past it. Help directly
// after "argon2" is handled here, because Args::Parse only runs once a subcommand is known.
int CmdArgon2(int argc, char **argv, int first) {
  if (first >= argc) {
    throw UsageError("argon2: missing subcommand hash|verify (see 'zyn argon2 --help')");
  }
  std::string sub = argv[first];
  if (sub == "-h" || sub == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (sub != "hash" && sub != "verify") {
    throw UsageError("argon2: unknown subcommand '" + sub + "' (see 'zyn argon2 --help')");
  }
  // The joined name, such as "argon2 hash", becomes the prefix of the parser's error messages.
  Args a = Args::Parse("argon2 " + sub, kOptions, argc, argv, first + 1);
  // Help wins over missing or surplus positional arguments, which Hash and Verify check later, but
  // not over an unknown option, which has already thrown.
  if (a.help()) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  return sub == "hash" ? Hash(a) : Verify(a);
}

}  // namespace zyn
