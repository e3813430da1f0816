// zyn_cmd_pq.cc - zyn kem (Kyber) and zyn sign (Dilithium), through the
// extension table. File formats: zyn_files.h.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

std::string Shown(const std::string &path) {
  return path == "-" ? std::string("standard input") : path;
}

// Parameter set from -k / --mode, or kAny.
unsigned ParamOption(const Args &a, const char *name, uint64_t lo, uint64_t hi) {
  std::optional<uint64_t> v = a.number(name, lo, hi);
  return v ? static_cast<unsigned>(*v) : kAny;
}

void NoPositional(const Args &a, const std::string &cmd) {
  if (!a.positional().empty())
    throw UsageError(cmd + ": unexpected argument '" + a.positional().front() + "' (see 'zyn " +
                     cmd + " --help')");
}

std::string Required(const Args &a, const char *opt, const std::string &cmd,
                     const char *what) {
  std::optional<std::string> v = a.value(opt);
  if (!v || v->empty())
    throw UsageError(cmd + ": " + opt + " " + what + " is required (see 'zyn " + cmd +
                     " --help')");
  return *v;
}

// ---------------------------------------------------------------- kem

const char kKemHelp[] =
    "usage: zyn kem keygen [-k 2|3|4] -o NAME [-f]\n"
    "       zyn kem encap [-k K] -p NAME.pub -o CIPHERTEXT [--secret FILE] [-f]\n"
    "       zyn kem decap [-k K] -s NAME CIPHERTEXT [-o FILE] [-f]\n"
    "\n"
    "Kyber key encapsulation (first-round form; k = module rank, 3 by default).\n"
    "\n"
    "keygen  writes the secret key to NAME (mode 0600) and the public key to\n"
    "        NAME.pub\n"
    "encap   makes a ciphertext for the public key and a 32-byte shared secret;\n"
    "        the secret goes to --secret FILE (mode 0600) or as hex to stdout\n"
    "decap   recovers the shared secret from CIPHERTEXT with the secret key; it\n"
    "        goes to -o FILE (mode 0600) or as hex to stdout. A ciphertext that\n"
    "        fails the check gives exit status 1 and no output.\n"
    "\n"
    "Files hold the raw bytes of the library's formats; their size gives k\n"
    "(public key 736/1088/1440, secret key 1632/2400/3168, ciphertext\n"
    "800/1152/1504 bytes for k = 2/3/4). With -k the size must match that k.\n"
    "\n"
    "  -k, --rank K      2, 3 or 4\n"
    "  -o, --out FILE    output (keygen: NAME; encap: ciphertext; decap: secret)\n"
    "  -p, --pubkey FILE public key (encap)\n"
    "  -s, --seckey FILE secret key (decap)\n"
    "      --secret FILE shared-secret output of encap\n"
    "  -f, --force       replace existing output files\n";

const std::vector<OptionDef> kKemOptions = {
    {{"-k", "--rank"}, true},   {{"-o", "--out"}, true},   {{"-p", "--pubkey"}, true},
    {{"-s", "--seckey"}, true}, {{"--secret"}, true},      {{"-f", "--force"}, false},
};

void KemCheck(int32_t rc, const char *what) {
  if (rc == 0) return;
  if (rc == 3) throw Error(std::string(what) + ": working storage unavailable");
  throw Error(std::string(what) + " failed with result " + std::to_string(rc));
}

int KemKeygen(const Args &a) {
  NoPositional(a, "kem keygen");
  unsigned k = ParamOption(a, "-k", 2, 4);
  if (k == kAny) k = 3;
  const std::string name = Required(a, "-o", "kem keygen", "NAME");
  const bool force = a.has("-f");
  CheckWritable(name, force);
  CheckWritable(name + ".pub", force);
  const Ext &x = Ext::Get();
  std::vector<uint8_t> pk(KyberPublicBytes(k)), sk(KyberSecretBytes(k));
  KemCheck(x.kem_keypair(pk.data(), sk.data(), k), "Kyber key generation");
  Output out(force);
  out.Add(name, sk, kSecretMode);
  out.Add(name + ".pub", pk, kPublicMode);
  out.Commit();
  std::fill(sk.begin(), sk.end(), 0);
  std::printf("Kyber k=%u key pair: %s (secret key, %zu bytes), %s.pub (public key, %zu bytes)\n",
              k, name.c_str(), sk.size(), name.c_str(), pk.size());
  return 0;
}

int KemEncap(const Args &a) {
  NoPositional(a, "kem encap");
  const unsigned want = ParamOption(a, "-k", 2, 4);
  const std::string pub = Required(a, "-p", "kem encap", "PUBLIC-KEY");
  const std::string ct_path = Required(a, "-o", "kem encap", "CIPHERTEXT");
  const std::string ss_path = a.value("--secret").value_or("");
  const bool force = a.has("-f");
  CheckWritable(ct_path, force);
  if (!ss_path.empty()) CheckWritable(ss_path, force);
  unsigned k = 0;
  std::vector<uint8_t> pk = ReadChecked(pub, &k, [&](const uint8_t *d, size_t n) {
    return ParseKyberPublic(d, n, want);
  });
  const Ext &x = Ext::Get();
  std::vector<uint8_t> ct(KyberCiphertextBytes(k)), ss(kKyberSharedBytes);
  KemCheck(x.kem_enc(ct.data(), ss.data(), pk.data(), k), "Kyber encapsulation");
  Output out(force);
  out.Add(ct_path, ct, kPublicMode);
  if (!ss_path.empty()) out.Add(ss_path, ss, kSecretMode);
  out.Commit();
  if (ss_path.empty()) std::printf("%s\n", Hex(ss).c_str());
  return 0;
}

int KemDecap(const Args &a) {
  const unsigned want = ParamOption(a, "-k", 2, 4);
  const std::string sec = Required(a, "-s", "kem decap", "SECRET-KEY");
  if (a.positional().size() != 1)
    throw UsageError("kem decap: give exactly one CIPHERTEXT file (see 'zyn kem --help')");
  const std::string ct_path = a.positional().front();
  const std::string ss_path = a.value("-o").value_or("");
  const bool force = a.has("-f");
  if (!ss_path.empty()) CheckWritable(ss_path, force);

  // The stored hash of the public key inside the secret key is checked with
  // the core library's SHA3-256 when one can be attached.
  std::unique_ptr<AttachedSession> session;
  const EVP_MD *sha3 = nullptr;
  try {
    session = std::make_unique<AttachedSession>();
    sha3 = ZYN_EVP_get_digestbyname(session->get(), "SHA3-256");
  } catch (const Error &) {
    session.reset();
  }
  Sha3Fn sha3_fn;
  if (sha3 != nullptr) {
    sha3_fn = [&](const uint8_t *d, size_t n, uint8_t out[32]) {
      std::vector<uint8_t> h = DigestBytes(*session, sha3, d, n);
      if (h.size() != 32) return false;
      std::memcpy(out, h.data(), 32);
      return true;
    };
  }
  unsigned k = 0;
  std::vector<uint8_t> sk = ReadChecked(sec, &k, [&](const uint8_t *d, size_t n) {
    return ParseKyberSecret(d, n, want, sha3_fn);
  });
  std::vector<uint8_t> ct = ReadChecked(ct_path, nullptr, [&](const uint8_t *d, size_t n) {
    return ParseKyberCiphertext(d, n, k);
  });
  const Ext &x = Ext::Get();
  std::vector<uint8_t> ss(kKyberSharedBytes);
  int32_t rc = x.kem_dec(ss.data(), ct.data(), sk.data(), k);
  std::fill(sk.begin(), sk.end(), 0);
  if (rc == -1)
    throw Error(Shown(ct_path) + ": decapsulation check failed: the ciphertext was not made for " +
                sec + "'s public key, or it was altered");
  KemCheck(rc, "Kyber decapsulation");
  if (ss_path.empty()) {
    std::printf("%s\n", Hex(ss).c_str());
  } else {
    WriteFile(ss_path, ss, kSecretMode, force);
  }
  return 0;
}

// ---------------------------------------------------------------- sign

const char kSignHelp[] =
    "usage: zyn sign keygen [--mode 0..3] -o NAME [-f]\n"
    "       zyn sign sign [--mode M] -s NAME [-o SIGNED] [FILE] [-f]\n"
    "       zyn sign verify [--mode M] -p NAME.pub [-o MESSAGE] SIGNED [-f]\n"
    "\n"
    "Dilithium signatures (mode 0 Dilithium_weak ... 3 Dilithium_very_high;\n"
    "2 by default).\n"
    "\n"
    "keygen  writes the secret key to NAME (mode 0600), the public key to NAME.pub\n"
    "sign    writes the signed message (the signature field followed by the\n"
    "        message) of FILE (stdin when none) to SIGNED (default FILE.signed,\n"
    "        or stdout for stdin; '-' is stdout)\n"
    "verify  checks SIGNED against the public key; when valid, prints\n"
    "        'SIGNED: signature OK' and writes the message to -o MESSAGE if given\n"
    "        ('-' is stdout). An invalid signature gives exit status 1 and\n"
    "        writes nothing.\n"
    "\n"
    "Keys hold the raw bytes of the library's formats; their size gives the mode\n"
    "(public key 896/1184/1472/1760, secret key 2096/2800/3504/3856 bytes).\n"
    "A signed message is the signature field (1487/2044/2701/3366 bytes)\n"
    "followed by the message. With --mode the key size must match that mode.\n"
    "\n"
    "      --mode M      0, 1, 2 or 3\n"
    "  -o, --out FILE    output file\n"
    "  -p, --pubkey FILE public key (verify)\n"
    "  -s, --seckey FILE secret key (sign)\n"
    "  -f, --force       replace existing output files\n";

const std::vector<OptionDef> kSignOptions = {
    {{"--mode", "-m"}, true}, {{"-o", "--out"}, true},  {{"-p", "--pubkey"}, true},
    {{"-s", "--seckey"}, true}, {{"-f", "--force"}, false},
};

void SignCheck(int32_t rc, const char *what) {
  if (rc == 0) return;
  if (rc == 3) throw Error(std::string(what) + ": working storage unavailable");
  throw Error(std::string(what) + " failed with result " + std::to_string(rc));
}

int SignKeygen(const Args &a) {
  NoPositional(a, "sign keygen");
  unsigned mode = ParamOption(a, "--mode", 0, 3);
  if (mode == kAny) mode = 2;
  const std::string name = Required(a, "-o", "sign keygen", "NAME");
  const bool force = a.has("-f");
  CheckWritable(name, force);
  CheckWritable(name + ".pub", force);
  const Ext &x = Ext::Get();
  std::vector<uint8_t> pk(DilithiumPublicBytes(mode)), sk(DilithiumSecretBytes(mode));
  SignCheck(x.sign_keypair(pk.data(), sk.data(), mode), "Dilithium key generation");
  Output out(force);
  out.Add(name, sk, kSecretMode);
  out.Add(name + ".pub", pk, kPublicMode);
  out.Commit();
  std::fill(sk.begin(), sk.end(), 0);
  std::printf("Dilithium mode %u (%s) key pair: %s (secret key, %zu bytes), %s.pub (public "
              "key, %zu bytes)\n",
              mode, DilithiumModeName(mode), name.c_str(), sk.size(), name.c_str(), pk.size());
  return 0;
}

int SignSign(const Args &a) {
  const unsigned want = ParamOption(a, "--mode", 0, 3);
  const std::string sec = Required(a, "-s", "sign sign", "SECRET-KEY");
  if (a.positional().size() > 1)
    throw UsageError("sign sign: give at most one FILE (see 'zyn sign --help')");
  const std::string in = a.positional().empty() ? "-" : a.positional().front();
  const std::string out_path = a.value("-o").value_or(in == "-" ? "-" : in + ".signed");
  const bool force = a.has("-f");
  CheckWritable(out_path, force);
  unsigned mode = 0;
  std::vector<uint8_t> sk = ReadChecked(sec, &mode, [&](const uint8_t *d, size_t n) {
    return ParseDilithiumSecret(d, n, want);
  });
  std::vector<uint8_t> m = ReadFile(in);
  const size_t field = DilithiumSignatureField(mode);
  // The signing call writes a 1487-byte signature area whatever the mode.
  std::vector<uint8_t> sm(std::max(field + m.size(), DilithiumSignatureField(0)));
  uint64_t smlen = 0;
  const Ext &x = Ext::Get();
  int32_t rc = x.sign(sm.data(), &smlen, m.data(), m.size(), sk.data(), mode);
  std::fill(sk.begin(), sk.end(), 0);
  SignCheck(rc, "Dilithium signing");
  if (smlen != field + m.size() || smlen > sm.size())
    throw Error("Dilithium signing returned an unexpected length " + std::to_string(smlen));
  sm.resize(smlen);
  WriteFile(out_path, sm, kPublicMode, force);
  return 0;
}

int SignVerify(const Args &a) {
  const unsigned want = ParamOption(a, "--mode", 0, 3);
  const std::string pub = Required(a, "-p", "sign verify", "PUBLIC-KEY");
  if (a.positional().size() != 1)
    throw UsageError("sign verify: give exactly one SIGNED file (see 'zyn sign --help')");
  const std::string in = a.positional().front();
  const std::string out_path = a.value("-o").value_or("");
  const bool force = a.has("-f");
  if (!out_path.empty()) CheckWritable(out_path, force);
  unsigned mode = 0;
  std::vector<uint8_t> pk = ReadChecked(pub, &mode, [&](const uint8_t *d, size_t n) {
    return ParseDilithiumPublic(d, n, want);
  });
  std::vector<uint8_t> sm = ReadChecked(in, nullptr, [&](const uint8_t *d, size_t n) {
    return ParseDilithiumSigned(d, n, mode);
  });
  // Verification uses the message buffer as its working area: it must hold
  // the whole signed message.
  std::vector<uint8_t> m(std::max(sm.size(), DilithiumSignatureField(0)));
  uint64_t mlen = 0;
  const Ext &x = Ext::Get();
  int32_t rc = x.sign_open(m.data(), &mlen, sm.data(), sm.size(), pk.data(), mode);
  if (rc == -1)
    throw Error(Shown(in) + ": signature verification failed: not signed with " + pub +
                "'s key, or altered");
  SignCheck(rc, "Dilithium verification");
  if (mlen > m.size()) throw Error("Dilithium verification returned a bad length");
  m.resize(mlen);
  if (!out_path.empty()) WriteFile(out_path, m, kPublicMode, force);
  std::FILE *note = out_path == "-" ? stderr : stdout;
  std::fprintf(note, "%s: signature OK (mode %u, %s)\n", Shown(in).c_str(), mode,
               DilithiumModeName(mode));
  return 0;
}

template <typename Table>
int Dispatch(const std::string &group, const char *help, const std::vector<OptionDef> &options,
             const Table &subs, int argc, char **argv, int first) {
  if (first >= argc) {
    std::string names;
    for (const auto &entry : subs) names += (names.empty() ? "" : "|") + entry.first;
    throw UsageError(group + ": missing subcommand " + names + " (see 'zyn " + group +
                     " --help')");
  }
  std::string sub = argv[first];
  if (sub == "-h" || sub == "--help") {
    std::fputs(help, stdout);
    return 0;
  }
  for (const auto &[name, run] : subs) {
    if (sub != name) continue;
    Args a = Args::Parse(group + " " + sub, options, argc, argv, first + 1);
    if (a.help()) {
      std::fputs(help, stdout);
      return 0;
    }
    return run(a);
  }
  throw UsageError(group + ": unknown subcommand '" + sub + "' (see 'zyn " + group +
                   " --help')");
}

}  // namespace

int CmdKem(int argc, char **argv, int first) {
  const std::vector<std::pair<std::string, int (*)(const Args &)>> subs = {
      {"keygen", KemKeygen}, {"encap", KemEncap}, {"decap", KemDecap}};
  return Dispatch("kem", kKemHelp, kKemOptions, subs, argc, argv, first);
}

int CmdSign(int argc, char **argv, int first) {
  const std::vector<std::pair<std::string, int (*)(const Args &)>> subs = {
      {"keygen", SignKeygen}, {"sign", SignSign}, {"verify", SignVerify}};
  return Dispatch("sign", kSignHelp, kSignOptions, subs, argc, argv, first);
}

}  // namespace zyn
