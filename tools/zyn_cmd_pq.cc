// zyn_cmd_pq.cc - zyn kem (Kyber) and zyn sign (Dilithium), through the
// extension table. File formats: zyn_files.h.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_json.h"
#include "zyn_keys.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

// Parameter set from -k / --mode, or kAny.
unsigned ParamOption(const Args &a, const char *name, uint64_t lo, uint64_t hi) {
  std::optional<uint64_t> v = a.number(name, lo, hi);
  // A missing option becomes kAny. Keygen replaces it with a default, while the other subcommands
  // pass it to KeyIo::Read and then take the parameter from the key that was read.
  return v ? static_cast<unsigned>(*v) : kAny;
}

// Used by subcommands that take their files through options alone, so a stray file name is an
// error and is not silently ignored.
void NoPositional(const Args &a, const std::string &cmd) {
  if (!a.positional().empty()) {
    throw UsageError(cmd + ": unexpected argument '" + a.positional().front() + "' (see 'zyn " +
                     cmd + " --help')");
  }
}

// An option given with an empty value is refused like a missing one, so callers can rely on a
// non-empty result.
std::string Required(const Args &a, const char *opt, const std::string &cmd, const char *what) {
  std::optional<std::string> v = a.value(opt);
  if (!v || v->empty()) {
    throw UsageError(cmd + ": " + opt + " " + what + " is required (see 'zyn " + cmd + " --help')");
  }
  return *v;
}

// ---------------------------------------------------------------- shared

// Options every key-writing and key-reading subcommand shares.
const char kKeyOptionsHelp[] =
    "      --armor       write text (base64 between BEGIN/END lines, with the key id)\n"
    "                    instead of raw bytes; every reader takes either\n"
    "      --passphrase  keygen: protect the secret key with a passphrase, asked\n"
    "                    twice on the terminal without echo\n"
    "      --passphrase-file FILE\n"
    "                    keygen: protect the secret key with the first line of FILE;\n"
    "                    others: the passphrase of a protected secret key (without\n"
    "                    it, zyn asks on the terminal)\n"
    "      --kdf-iterations N  keygen: Argon2id iterations, 1 ... 1024 (default 3)\n"
    "      --kdf-memory KIB    keygen: Argon2id memory in KiB, 8 ... 4194304\n"
    "                    (default 65536, 64 MiB)\n"
    "  -f, --force       replace existing output files (regular files only)\n";

// Appends the shared options to a group's own. The flag beside the names says whether the option
// takes a value. There is one table per group, so an option is parsed for every subcommand of that
// group, whether or not that subcommand uses it.
std::vector<OptionDef> KeyOptions(std::vector<OptionDef> own) {
  const std::vector<OptionDef> shared = {
      {{"-f", "--force"}, false},    {{"--armor"}, false},         {{"--passphrase"}, false},
      {{"--passphrase-file"}, true}, {{"--kdf-iterations"}, true}, {{"--kdf-memory"}, true},
  };
  own.insert(own.end(), shared.begin(), shared.end());
  return own;
}

// Reads nothing yet: it only passes on the file name, if there is one. With none given, file stays
// unset, the case in which the help text promises a question on the terminal.
PassphraseSource PassphraseOf(const Args &a) {
  PassphraseSource p;
  p.file = a.value("--passphrase-file");
  return p;
}

// Keygen writes a key pair: NAME (the secret key, raw, armored and/or
// protected) and NAME.pub. gen fills pk and sk.
template <typename Gen>
int Keygen(const Args &a, const std::string &cmd, Kind sk_kind, Kind pk_kind, unsigned param,
           size_t pk_bytes, size_t sk_bytes, const char *title, Gen gen) {
  // The order matters: usage errors first, then the output paths, the core library, the
  // passphrase, the key generation, and the files last. A refusal at one step leaves the later
  // ones undone, so no passphrase is asked for a command that could not have finished.
  NoPositional(a, cmd);
  const std::string name = Required(a, "-o", cmd, "NAME");
  // Two files come out of one NAME, so standard output cannot take them.
  RefuseTwoFileStdout(name, cmd);
  const bool force = a.has("-f"), armor = a.has("--armor");
  if (a.has("--passphrase") && a.has("--passphrase-file")) {
    throw UsageError(cmd + ": give --passphrase or --passphrase-file, not both");
  }
  const bool protect = a.has("--passphrase") || a.has("--passphrase-file");
  // Without a passphrase the Argon2id settings would have no effect, so giving them alone is an
  // error.
  if (!protect && (a.has("--kdf-iterations") || a.has("--kdf-memory"))) {
    throw UsageError(cmd +
                     ": --kdf-iterations and --kdf-memory go with --passphrase or "
                     "--passphrase-file");
  }
  // The defaults are those KdfParams starts with, since value_or falls back to the member itself.
  // The help text gives 1024 and 4194304 as the upper limits, and both fit in 32 bits, so the
  // casts lose nothing.
  KdfParams kdf;
  kdf.iterations = static_cast<uint32_t>(
      a.number("--kdf-iterations", 1, kKdfMaxIterations).value_or(kdf.iterations));
  kdf.memory_kib = static_cast<uint32_t>(
      a.number("--kdf-memory", 8, kKdfMaxMemoryKib).value_or(kdf.memory_kib));
  // Both names are checked, because a leftover NAME.pub must stop the command as surely as a
  // leftover NAME.
  CheckWritable(name, force);
  CheckWritable(name + ".pub", force);
  // zyn's own handle first: a missing core library is reported here, before
  // the key generation would draw random bytes.
  AttachedSession s;
  KeyIo io(s);
  // The guard is declared before the passphrase is filled in and after the string it refers to. It
  // therefore covers an exception from the reads below, and it is destroyed first, while the
  // string still exists.
  std::string passphrase;
  Wiped<std::string> wipe_pass(passphrase);
  if (a.has("--passphrase-file")) passphrase = ReadPassphraseFile(*a.value("--passphrase-file"));
  if (a.has("--passphrase")) {
    passphrase = ReadPassphrase("Passphrase for " + name, true, "--passphrase-file FILE");
  }
  // Also catches a passphrase file whose first line is empty.
  if (protect && passphrase.empty()) throw Error(cmd + ": the passphrase is empty");
  // Both buffers get their full size here and gen writes into them in place. sk is not resized
  // later, so no reallocation leaves a copy of the secret key behind.
  std::vector<uint8_t> pk(pk_bytes), sk(sk_bytes);
  Wiped<std::vector<uint8_t>> wipe_sk(sk);
  // gen gets bare pointers, so pk_bytes and sk_bytes must belong to the same parameter that gen
  // uses. It throws on failure, before any file is written.
  gen(pk.data(), sk.data());
  // The id is taken from the public key and passed along with both files, so the two halves of a
  // pair can be matched.
  const std::string id = io.KeyId(pk);
  // Without protection this is a plain copy of the secret key, which is why stored, and the
  // encoded file after it, need guards of their own.
  std::vector<uint8_t> stored = protect ? io.Protect(sk_kind, param, sk, passphrase, kdf) : sk;
  Wiped<std::vector<uint8_t>> wipe_stored(stored);
  std::vector<uint8_t> sk_file = io.Encode(sk_kind, param, stored.data(), stored.size(), armor, id);
  Wiped<std::vector<uint8_t>> wipe_file(sk_file);
  std::vector<uint8_t> pk_file = io.Encode(pk_kind, param, pk.data(), pk.size(), armor, id);
  // Both files go into one Output with a single Commit, and the key id is printed only once that
  // has returned.
  Output out(force);
  out.Add(name, sk_file, kSecretMode);
  out.Add(name + ".pub", pk_file, kPublicMode);
  out.Commit();
  std::printf("%s key pair: %s (secret key%s), %s.pub (public key), key id %s\n", title,
              name.c_str(), protect ? ", protected by a passphrase" : "", name.c_str(), id.c_str());
  return 0;
}

// ---------------------------------------------------------------- kem

const std::string kKemHelp =
    std::string() +
    "usage: zyn kem keygen [-k 2|3|4] -o NAME [--armor] [--passphrase | --passphrase-file F] [-f]\n"
    "       zyn kem encap [-k K] -p NAME.pub -o CIPHERTEXT [--secret FILE] [--armor] [-f]\n"
    "       zyn kem decap [-k K] -s NAME [--passphrase-file F] CIPHERTEXT [-o FILE] [-f]\n"
    "\n"
    "Kyber key encapsulation (first-round form; k = module rank, 3 by default).\n"
    "\n"
    "keygen  writes the secret key to NAME (mode 0600) and the public key to\n"
    "        NAME.pub, and prints the key id\n"
    "encap   makes a ciphertext for the public key and a 32-byte shared secret;\n"
    "        the secret goes to --secret FILE (mode 0600; '-' is raw bytes on\n"
    "        stdout) or as hex to stdout. When the ciphertext goes to stdout\n"
    "        (-o -), --secret FILE is required.\n"
    "decap   recovers the shared secret from CIPHERTEXT with the secret key; it\n"
    "        goes to -o FILE (mode 0600; '-' is raw bytes on stdout) or as hex to\n"
    "        stdout. A ciphertext that fails the check gives exit status 1 and\n"
    "        no output.\n"
    "\n"
    "Raw files hold the bytes of the library's formats; their size gives k\n"
    "(public key 736/1088/1440, secret key 1632/2400/3168, ciphertext\n"
    "800/1152/1504 bytes for k = 2/3/4). With -k the size must match that k.\n"
    "Raw binary data is not written to a terminal. '-' as NAME of keygen is\n"
    "refused (two files), and standard input can be read only once.\n"
    "\n"
    "  -k, --rank K      2, 3 or 4\n"
    "  -o, --out FILE    output (keygen: NAME; encap: ciphertext; decap: secret)\n"
    "  -p, --pubkey FILE public key (encap)\n"
    "  -s, --seckey FILE secret key (decap)\n"
    "      --secret FILE shared-secret output of encap\n" +
    kKeyOptionsHelp;

// The lookups in this code use the first spelling of an entry, such as "-k" or "-o". Keep the two
// in step when changing the table.
const std::vector<OptionDef> kKemOptions = KeyOptions({
    {{"-k", "--rank"}, true},
    {{"-o", "--out"}, true},
    {{"-p", "--pubkey"}, true},
    {{"-s", "--seckey"}, true},
    {{"--secret"}, true},
});

// Turns a result code into an exception: 0 passes, 3 means no working storage, and anything else
// is reported by number. KemDecap handles -1 before calling this, because there it means a
// rejected ciphertext.
void KemCheck(int32_t rc, const char *what) {
  if (rc == 0) return;
  if (rc == 3) throw Error(std::string(what) + ": working storage unavailable");
  throw Error(std::string(what) + " failed with result " + std::to_string(rc));
}

// k sets both buffer sizes and the key generation call, so they cannot disagree. By the sizes in
// the help text, the default of 3 gives a public key of 1088 bytes and a secret key of 2400.
int KemKeygen(const Args &a) {
  unsigned k = ParamOption(a, "-k", 2, 4);
  if (k == kAny) k = 3;
  const std::string title = "Kyber k=" + std::to_string(k);
  return Keygen(a, "kem keygen", Kind::kKyberSecret, Kind::kKyberPublic, k, KyberPublicBytes(k),
                KyberSecretBytes(k), title.c_str(), [k](uint8_t *pk, uint8_t *sk) {
                  KemCheck(Ext::Get().kem_keypair(pk, sk, k), "Kyber key generation");
                });
}

// Checks the options and output paths, reads the public key, makes the ciphertext and secret, and
// writes the files in one Commit. The hex form of the secret is printed last.
int KemEncap(const Args &a) {
  const std::string cmd = "kem encap";
  NoPositional(a, cmd);
  const unsigned want = ParamOption(a, "-k", 2, 4);
  const std::string pub = Required(a, "-p", cmd, "PUBLIC-KEY");
  const std::string ct_path = Required(a, "-o", cmd, "CIPHERTEXT");
  // An empty path stands for "print the secret as hex" from here on, so --secret with an empty
  // value acts like no --secret.
  const std::string ss_path = a.value("--secret").value_or("");
  const bool force = a.has("-f"), armor = a.has("--armor");
  // The shared secret never shares a stream with the ciphertext.
  if (ct_path == "-" && ss_path.empty()) {
    throw UsageError(cmd +
                     ": the ciphertext goes to standard output, so the shared secret "
                     "needs --secret FILE");
  }
  if (ct_path == "-" && ss_path == "-") {
    throw UsageError(cmd + ": -o and --secret cannot both be standard output");
  }
  // Armored ciphertext is text and may go to a terminal. The secret file is raw bytes even with
  // --armor, so the check after this one does not depend on armor.
  if (!armor) RefuseBinaryToTerminal(ct_path);
  RefuseBinaryToTerminal(ss_path);
  CheckWritable(ct_path, force);
  if (!ss_path.empty()) CheckWritable(ss_path, force);
  AttachedSession s;
  KeyIo io(s);
  KeyFile pk;
  io.Read(pub, Kind::kKyberPublic, want, &pk);
  // The key file decides k, and k then sizes the ciphertext. By the help text, a raw key of 1088
  // bytes means k = 3 and a ciphertext of 1152 bytes.
  const unsigned k = pk.param;
  std::vector<uint8_t> ct(KyberCiphertextBytes(k)), ss(kKyberSharedBytes);
  Wiped<std::vector<uint8_t>> wipe_ss(ss);
  KemCheck(Ext::Get().kem_enc(ct.data(), ss.data(), pk.bytes.data(), k), "Kyber encapsulation");
  // The id of the recipient's public key goes along with the ciphertext, and KemDecap compares it
  // with its own key.
  std::vector<uint8_t> ct_file = io.Encode(Kind::kKyberCiphertext, k, ct.data(), ct.size(), armor,
                                           io.KeyId(pk.bytes));
  Output out(force);
  out.Add(ct_path, ct_file, kPublicMode, !armor);
  if (!ss_path.empty()) out.Add(ss_path, ss, kSecretMode);
  out.Commit();
  // Printed after Commit, so a ciphertext that could not be written does not leave a secret on the
  // screen. The hex text is a second copy of the secret and gets its own guard.
  if (ss_path.empty()) {
    std::string hex = Hex(ss);
    Wiped<std::string> wipe_hex(hex);
    std::printf("%s\n", hex.c_str());
  }
  return 0;
}

// The secret key is read before the ciphertext, because its parameter decides which ciphertext
// size is acceptable.
int KemDecap(const Args &a) {
  const std::string cmd = "kem decap";
  const unsigned want = ParamOption(a, "-k", 2, 4);
  const std::string sec = Required(a, "-s", cmd, "SECRET-KEY");
  if (a.positional().size() != 1) {
    throw UsageError(cmd + ": give exactly one CIPHERTEXT file (see 'zyn kem --help')");
  }
  const std::string ct_path = a.positional().front();
  const std::string ss_path = a.value("-o").value_or("");
  // Up to three inputs may name "-", and standard input can serve one of them. An empty string
  // stands for an option that was not given.
  RefuseStdinTwice({sec, ct_path, a.value("--passphrase-file").value_or("")}, cmd);
  const bool force = a.has("-f");
  RefuseBinaryToTerminal(ss_path);
  if (!ss_path.empty()) CheckWritable(ss_path, force);
  AttachedSession s;
  KeyIo io(s);
  KeyFile sk;
  io.Read(sec, Kind::kKyberSecret, want, &sk, PassphraseOf(a));
  const unsigned k = sk.param;
  KeyFile ct;
  // Here k is the exact value from the key and not kAny, so a ciphertext made for another rank is
  // refused at this point.
  io.Read(ct_path, Kind::kKyberCiphertext, k, &ct);
  // Names the wrong key before decapsulation is tried. The secret key contains its public key at
  // KyberSecretPublicOffset(k), so the id can be computed without the .pub file. A ciphertext
  // without an id skips this and relies on the check in kem_dec.
  if (!ct.key_id.empty()) {
    const std::string own = io.KeyId(sk.bytes.data() + KyberSecretPublicOffset(k),
                                     KyberPublicBytes(k));
    if (ct.key_id != own) {
      throw Error(ShownName(ct_path) + ": made for the key " + ct.key_id + ", not for " + sec +
                  " (key " + own + ")");
    }
  }
  std::vector<uint8_t> ss(kKyberSharedBytes);
  Wiped<std::vector<uint8_t>> wipe_ss(ss);
  int32_t rc = Ext::Get().kem_dec(ss.data(), ct.bytes.data(), sk.bytes.data(), k);
  // -1 is a failed check on the ciphertext and not a fault of the library, so it gets its own
  // message before KemCheck would report it as a bare number.
  if (rc == -1) {
    throw Error(ShownName(ct_path) +
                ": decapsulation check failed: the ciphertext was not "
                "made for " +
                sec + "'s public key, or it was altered");
  }
  KemCheck(rc, "Kyber decapsulation");
  // The 32-byte secret is printed as 64 hex digits when there is no -o. A file, or "-", gets the
  // raw bytes.
  if (ss_path.empty()) {
    std::string hex = Hex(ss);
    Wiped<std::string> wipe_hex(hex);
    std::printf("%s\n", hex.c_str());
  } else {
    WriteFile(ss_path, ss, kSecretMode, force);
  }
  return 0;
}

// ---------------------------------------------------------------- sign

const std::string kSignHelp =
    std::string() +
    "usage: zyn sign keygen [-m 0..3] -o NAME [--armor] [--passphrase | --passphrase-file F] [-f]\n"
    "       zyn sign sign [-m M] -s NAME [-p NAME.pub] [--detached] [--armor]\n"
    "                     [--passphrase-file F] [-o OUT] [FILE] [-f]\n"
    "       zyn sign verify [-m M] -p NAME.pub [--json]\n"
    "                       (SIGNED [-o MESSAGE] [-f] | --detached SIGNATURE FILE)\n"
    "\n"
    "Dilithium signatures (mode 0 Dilithium_weak ... 3 Dilithium_very_high;\n"
    "2 by default).\n"
    "\n"
    "keygen  writes the secret key to NAME (mode 0600), the public key to\n"
    "        NAME.pub, and prints the key id\n"
    "sign    writes the signed message (the signature field followed by the\n"
    "        message) of FILE (stdin when none) to OUT (default FILE.signed, or\n"
    "        stdout for stdin; '-' is stdout); with --detached the signature\n"
    "        field alone (default FILE.sig). When the public key is at hand\n"
    "        (-p, or NAME.pub beside NAME) the secret key is checked against it\n"
    "        and the new signature verified before anything is written. Files\n"
    "        of 256 MiB and more show a progress line when stderr is a terminal.\n"
    "verify  checks SIGNED (or SIGNATURE over FILE) against the public key; when\n"
    "        valid, prints 'SIGNED: signature OK' (or JSON with --json) and\n"
    "        writes the message to -o MESSAGE if given ('-' is stdout). An\n"
    "        invalid signature gives exit status 1 and writes nothing.\n"
    "\n"
    "Raw keys hold the bytes of the library's formats; their size gives the\n"
    "mode (public key 896/1184/1472/1760, secret key 2096/2800/3504/3856\n"
    "bytes). A signed message is the signature field (1487/2044/2701/3366\n"
    "bytes) followed by the message; a signed message, signature field\n"
    "included, may have at most 4294967296 bytes, for signing and verifying\n"
    "alike. With --mode the key size must match that mode. Raw binary data is\n"
    "not written to a terminal.\n"
    "\n"
    "  -m, --mode M      0, 1, 2 or 3\n"
    "  -o, --out FILE    output file\n"
    "  -p, --pubkey FILE public key (verify; sign: the key to check against)\n"
    "  -s, --seckey FILE secret key (sign)\n"
    "      --detached    signature without the message (FILE.sig)\n"
    "      --json        verify: print the result as JSON\n" +
    kKeyOptionsHelp;

// Here "--mode" comes first and is the spelling the code looks up, while for -o, -p and -s it is
// the short form.
const std::vector<OptionDef> kSignOptions = KeyOptions({
    {{"--mode", "-m"}, true},
    {{"-o", "--out"}, true},
    {{"-p", "--pubkey"}, true},
    {{"-s", "--seckey"}, true},
    {{"--detached"}, false},
    {{"--json"}, false},
});

// The same mapping as KemCheck, for the Dilithium calls. Both callers of sign_open look at a bad
// signature themselves, so their users see a message about the signature and not a number.
void SignCheck(int32_t rc, const char *what) {
  if (rc == 0) return;
  if (rc == 3) throw Error(std::string(what) + ": working storage unavailable");
  throw Error(std::string(what) + " failed with result " + std::to_string(rc));
}

// Mode 0 is a real parameter set, so "not given" has to be kAny and cannot be 0. By the help text,
// the default mode 2 has a public key of 1472 bytes and a secret key of 3504.
int SignKeygen(const Args &a) {
  unsigned mode = ParamOption(a, "--mode", 0, 3);
  if (mode == kAny) mode = 2;
  const std::string title = "Dilithium mode " + std::to_string(mode) + " (" +
                            DilithiumModeName(mode) + ")";
  return Keygen(a, "sign keygen", Kind::kDilithiumSecret, Kind::kDilithiumPublic, mode,
                DilithiumPublicBytes(mode), DilithiumSecretBytes(mode), title.c_str(),
                [mode](uint8_t *pk, uint8_t *sk) {
                  SignCheck(Ext::Get().sign_keypair(pk, sk, mode), "Dilithium key generation");
                });
}

// Tests for existence, not for permission to read. A NAME.pub that is present but unreadable is
// therefore still picked up by SignSign and handed to KeyIo::Read.
bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A Dilithium secret key carries rho, the first bytes of its public key,
// and tr, SHAKE256 of the public key (the core library's SHAKE256 gives the
// first 32 of its 48 bytes, enough to compare).
bool SecretMatchesPublic(Session &s, const std::vector<uint8_t> &sk,
                         const std::vector<uint8_t> &pk) {
  // The cheap comparison comes first. Both keys must have been read for the same mode, since the
  // offsets used here are applied without a size check.
  if (std::memcmp(sk.data(), pk.data(), kDilithiumRhoBytes) != 0) return false;
  const EVP_MD *shake = ZYN_EVP_get_digestbyname(s.get(), "SHAKE256");
  if (shake == nullptr) return true;  // the signature check below still runs
  std::vector<uint8_t> tr = DigestBytes(s, shake, pk.data(), pk.size());
  // Compares as many bytes as both sides have: with a 32-byte digest against the 48-byte tr, n is
  // 32. A digest of length 0 counts as a mismatch, because memcmp over no bytes would report
  // equality.
  const size_t n = std::min(tr.size(), kDilithiumTrBytes);
  return n != 0 && std::memcmp(tr.data(), sk.data() + kDilithiumSecretTrOffset, n) == 0;
}

// Loads the secret key, checks it against the public key if one is found, signs into one buffer,
// verifies that signature in the same buffer, and writes the result last. An error along the way
// means no output file.
int SignSign(const Args &a) {
  const std::string cmd = "sign sign";
  const unsigned want = ParamOption(a, "--mode", 0, 3);
  const std::string sec = Required(a, "-s", cmd, "SECRET-KEY");
  if (a.positional().size() > 1) {
    throw UsageError(cmd + ": give at most one FILE (see 'zyn sign --help')");
  }
  const bool detached = a.has("--detached"), armor = a.has("--armor"), force = a.has("-f");
  // With no FILE the message comes from stdin and the result goes to stdout. Otherwise the default
  // name is derived from the input: a.txt gives a.txt.signed, or a.txt.sig with --detached.
  const std::string in = a.positional().empty() ? "-" : a.positional().front();
  const std::string out_path = a.value("-o").value_or(
      in == "-" ? "-" : in + (detached ? ".sig" : ".signed"));
  std::optional<std::string> pub = a.value("-p");
  RefuseStdinTwice({sec, in, pub.value_or(""), a.value("--passphrase-file").value_or("")}, cmd);
  if (!armor) RefuseBinaryToTerminal(out_path);
  CheckWritable(out_path, force);
  AttachedSession s;
  KeyIo io(s);
  KeyFile sk;
  io.Read(sec, Kind::kDilithiumSecret, want, &sk, PassphraseOf(a));
  const unsigned mode = sk.param;
  // A public key beside the secret key is used without being asked for. This is skipped for a key
  // from stdin, where the name would become "-.pub".
  if (!pub && sec != "-" && Exists(sec + ".pub")) pub = sec + ".pub";
  KeyFile pk;
  std::string key_id;
  // Without a public key the match test and the check of the new signature are both skipped, and
  // key_id stays empty.
  if (pub) {
    io.Read(*pub, Kind::kDilithiumPublic, mode, &pk);
    if (!SecretMatchesPublic(s, sk.bytes, pk.bytes)) {
      throw Error(ShownName(sec) + ": secret key does not match its public key");
    }
    key_id = io.KeyId(pk.bytes);
  }
  // The message is read after the keys, so a wrong key is reported before a large file or stdin is
  // taken in.
  Input m = Input::Read(in, MaxMessageBytes(mode));
  const size_t field = DilithiumSignatureField(mode);
  // The signing call writes a 1487-byte signature area whatever the mode.
  std::vector<uint8_t> sm(std::max(field + m.size(), DilithiumSignatureField(0)));
  uint64_t smlen = 0;
  {
    // The block limits the life of the progress line: it spans signing and verification and ends
    // before output starts. Shifting by 20 gives whole MiB, so 268435456 bytes show as 256.
    Progress progress(m.size() >= kLongWorkBytes, "signing " + ShownName(in) + " (" +
                                                      std::to_string(m.size() >> 20) + " MiB) ...");
    const Ext &x = Ext::Get();
    SignCheck(x.sign(sm.data(), &smlen, m.data(), m.size(), sk.bytes.data(), mode),
              "Dilithium signing");
    // The code below relies on the layout "signature field, then message". In mode 2 a 100-byte
    // message must give 2701 + 100 = 2801 bytes. Any other length would put the offsets wrong, so
    // it is refused.
    if (smlen != field + m.size() || smlen > sm.size()) {
      throw Error("Dilithium signing returned an unexpected length " + std::to_string(smlen));
    }
    if (pub) {
      // Verify the new signature before it leaves, against faults in
      // signing. Verification works in place and leaves the message at the
      // front of the buffer; it is moved back behind the signature field
      // kept aside. No second buffer of the message's size, and the input is
      // not read again (a file changed meanwhile cannot slip in).
      std::vector<uint8_t> kept(sm.begin(), sm.begin() + static_cast<long>(field));
      uint64_t mlen = 0;
      // Input and output are the same buffer, so after this call sm no longer holds the signed
      // message and has to be rebuilt before it is written.
      int32_t rc = x.sign_open(sm.data(), &mlen, sm.data(), smlen, pk.bytes.data(), mode);
      if (rc != 0 || mlen != m.size()) {
        throw Error(ShownName(sec) + ": signature check failed (the new signature does not " +
                    "verify under " + *pub + "; nothing written)");
      }
      // The source and target overlap when the message is longer than the field, hence memmove: in
      // mode 2, 5000 bytes move from offset 0 to 2701. A detached signature needs only the field,
      // so the move is left out.
      if (!detached && mlen != 0) std::memmove(sm.data() + field, sm.data(), mlen);
      std::copy(kept.begin(), kept.end(), sm.begin());
    }
  }
  // For a detached signature the same buffer is used, cut off after the field.
  const size_t out_len = detached ? field : static_cast<size_t>(smlen);
  const Kind kind = detached ? Kind::kDilithiumSignature : Kind::kDilithiumSigned;
  if (armor) {
    // Armoring needs a second buffer for the text. The raw form below is passed straight from sm,
    // which has to stay unchanged until Commit.
    std::vector<uint8_t> text = io.Encode(kind, mode, sm.data(), out_len, true, key_id);
    WriteFile(out_path, text, kPublicMode, force, false);
  } else {
    Output out(force);
    out.Add(out_path, sm.data(), out_len, kPublicMode);
    out.Commit();
  }
  return 0;
}

// Settles usage errors first, then does the work in run, so that the JSON handling at the end can
// wrap one call. Attached, armored and detached inputs are all brought to one signed-message
// buffer before verification.
int SignVerify(const Args &a) {
  const std::string cmd = "sign verify";
  const unsigned want = ParamOption(a, "--mode", 0, 3);
  const std::string pub = Required(a, "-p", cmd, "PUBLIC-KEY");
  const bool detached = a.has("--detached"), json = a.has("--json"), force = a.has("-f");
  if (detached ? a.positional().size() != 2 : a.positional().size() != 1) {
    throw UsageError(detached ? cmd +
                                    ": give the SIGNATURE file and the FILE it signs "
                                    "(see 'zyn sign --help')"
                              : cmd + ": give exactly one SIGNED file (see 'zyn sign --help')");
  }
  const std::string in = a.positional().front();
  const std::string file = detached ? a.positional()[1] : "";
  const std::string out_path = a.value("-o").value_or("");
  // With a detached signature the message is already in FILE, so there is nothing to extract.
  if (detached && !out_path.empty()) {
    throw UsageError(cmd + ": -o goes with an attached signature (the message is FILE)");
  }
  RefuseStdinTwice({pub, in, file}, cmd);
  if (json && out_path == "-") {
    throw UsageError(cmd + ": --json and -o - would share standard output");
  }
  if (!out_path.empty()) CheckWritable(out_path, force);
  // With --json every verdict after the usage checks is an object on stdout,
  // a refusal too (valid false, the error text), beside the error on stderr.
  auto run = [&]() -> int {
    AttachedSession s;
    KeyIo io(s);
    KeyFile pk;
    // The key is read before the signature because its mode gives the field length and the
    // expected signature size.
    io.Read(pub, Kind::kDilithiumPublic, want, &pk);
    const unsigned mode = pk.param;
    const std::string own_id = io.KeyId(pk.bytes);
    const size_t field = DilithiumSignatureField(mode);

    // The signed message as one buffer: mapped for an attached raw file, put
    // together from signature and file for a detached one.
    Input mapped;
    std::vector<uint8_t> assembled;
    std::string signer_id;
    const uint8_t *sm = nullptr;
    size_t smlen = 0;
    if (detached) {
      KeyFile sig;
      io.Read(in, Kind::kDilithiumSignature, mode, &sig);
      signer_id = sig.key_id;
      Input msg = Input::Read(file, MaxMessageBytes(mode));
      // Rebuilds the layout of an attached signed message: in mode 0 a FILE of 10 bytes gives 1487
      // + 10 = 1497. The copy needs a signature no longer than field. An empty FILE skips memcpy,
      // whose source pointer must not be null even for length 0.
      assembled.resize(field + msg.size());
      std::copy(sig.bytes.begin(), sig.bytes.end(), assembled.begin());
      if (msg.size() != 0) std::memcpy(assembled.data() + field, msg.data(), msg.size());
    } else {
      mapped = Input::Read(in, kMaxSignedBytes);
      // Armored input is decoded into assembled, and the text is then released, since it is not
      // used again. Raw input stays in mapped without a copy.
      if (LooksArmored(mapped.data(), mapped.size())) {
        signer_id = io.Unarmor(in, Kind::kDilithiumSigned, mapped.data(), mapped.size(),
                               &assembled);
        mapped = Input();
      }
    }
    // From here on sm and smlen describe the input whichever way it arrived. An empty attached
    // file ends up in the mapped branch with length 0 and is left to the parser to judge.
    if (!assembled.empty() || detached) {
      sm = assembled.data();
      smlen = assembled.size();
    } else {
      sm = mapped.data();
      smlen = mapped.size();
    }
    // Parsing first lets a malformed file be refused with a specific problem, before the
    // cryptographic check can only say "failed".
    Parsed p = ParseDilithiumSigned(sm, smlen, mode);
    if (!p.ok) throw Error(ShownName(in) + ": " + p.problem);
    // The id serves a clearer message and proves nothing: a missing id is accepted, and a matching
    // one still has to pass sign_open.
    if (!signer_id.empty() && signer_id != own_id) {
      throw Error(ShownName(in) + ": signed with the key " + signer_id + ", not with " + pub +
                  " (key " + own_id + ")");
    }
    // Verification uses the message buffer as its working area: it must hold
    // the whole signed message; an assembled buffer is verified in place.
    std::vector<uint8_t> m_own;
    uint8_t *m = nullptr;
    if (!assembled.empty()) {
      m = assembled.data();
    } else {
      // Raw input gets a separate working buffer, so mapped is not written to. The lower bound of
      // one mode 0 field applies when the input is shorter than that.
      m_own.resize(std::max(smlen, DilithiumSignatureField(0)));
      m = m_own.data();
    }
    uint64_t mlen = 0;
    // For assembled input m and sm point to the same bytes, so after this call the buffer holds
    // the message and sm must not be read as the signed message again.
    int32_t rc = Ext::Get().sign_open(m, &mlen, sm, smlen, pk.bytes.data(), mode);
    if (rc == -1) {
      const std::string what = ShownName(in) + ": signature verification failed: not signed with " +
                               pub + "'s key, or altered";
      throw Error(what);
    }
    SignCheck(rc, "Dilithium verification");
    // mlen becomes the number of bytes written from m below, so it must lie within the buffer,
    // which has at least smlen bytes.
    if (mlen > smlen) throw Error("Dilithium verification returned a bad length");
    // The message leaves only after the signature has been accepted, so a rejected file produces
    // no output.
    if (!out_path.empty()) {
      Output out(force);
      out.Add(out_path, m, static_cast<size_t>(mlen), kPublicMode, false);
      out.Commit();
    }
    if (json) {
      Json j;
      j.Object().Field("file", ShownName(in)).Field("valid", true).Field("mode", int64_t{mode});
      j.Field("mode_name", DilithiumModeName(mode)).Field("key_id", own_id);
      j.Field("message_bytes", uint64_t{mlen}).End();
      std::fputs(j.Text().c_str(), stdout);
      return 0;
    }
    // When the message itself goes to stdout the verdict moves to stderr, otherwise it would be
    // mixed into the message.
    std::FILE *note = out_path == "-" ? stderr : stdout;
    std::fprintf(note, "%s: signature OK (mode %u, %s, key id %s)\n", ShownName(in).c_str(), mode,
                 DilithiumModeName(mode), own_id.c_str());
    return 0;
  };
  if (!json) return run();
  // The exception is thrown on after the object is printed, so the caller still sees the failure.
  // Only Error is turned into JSON, and other exception types pass through without an object.
  try {
    return run();
  } catch (const Error &e) {
    Json j;
    j.Object().Field("file", ShownName(in)).Field("valid", false).Field("error", e.what()).End();
    std::fputs(j.Text().c_str(), stdout);
    throw;
  }
}

// Picks a subcommand by name from pairs of name and function, parses the rest of the command line
// with the group's option table, and returns the function's exit status.
template <typename Table>
int Dispatch(const std::string &group, const std::string &help,
             const std::vector<OptionDef> &options, const Table &subs, int argc, char **argv,
             int first) {
  if (first >= argc) {
    std::string names;
    // Joins the names in table order, for example "keygen|encap|decap".
    for (const auto &entry : subs) names += (names.empty() ? "" : "|") + entry.first;
    throw UsageError(group + ": missing subcommand " + names + " (see 'zyn " + group + " --help')");
  }
  std::string sub = argv[first];
  // Help is accepted in place of a subcommand, as in "zyn kem --help", before the name lookup
  // could reject it as unknown.
  if (sub == "-h" || sub == "--help") {
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  for (const auto &[name, run] : subs) {
    if (sub != name) continue;
    // Parsing starts after the subcommand name. Help is answered before run, so it works without
    // the options that the subcommand requires.
    Args a = Args::Parse(group + " " + sub, options, argc, argv, first + 1);
    if (a.help()) {
      std::fputs(help.c_str(), stdout);
      return 0;
    }
    return run(a);
  }
  throw UsageError(group + ": unknown subcommand '" + sub + "' (see 'zyn " + group + " --help')");
}

}  // namespace

// A vector and not a map, so the names appear in the order written here when the subcommand is
// missing.
int CmdKem(int argc, char **argv, int first) {
  const std::vector<std::pair<std::string, int (*)(const Args &)>> subs = {{"keygen", KemKeygen},
                                                                           {"encap", KemEncap},
                                                                           {"decap", KemDecap}};
  return Dispatch("kem", kKemHelp, kKemOptions, subs, argc, argv, first);
}

// A new subcommand needs an entry here, a function taking the parsed Args, and its options in
// kSignOptions, since Dispatch parses with that one table.
int CmdSign(int argc, char **argv, int first) {
  const std::vector<std::pair<std::string, int (*)(const Args &)>> subs = {{"keygen", SignKeygen},
                                                                           {"sign", SignSign},
                                                                           {"verify", SignVerify}};
  return Dispatch("sign", kSignHelp, kSignOptions, subs, argc, argv, first);
}

}  // namespace zyn
