// zyn_cmd_speed.cc - zyn speed: operations per second of the library's
// algorithms, as a table or as JSON.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

struct Bench {
  std::string group, operation, parameter;
  size_t bytes;                  // data bytes per operation, 0 if not a data rate
  std::function<void()> run;     // one operation; throws Error on failure
};

struct Result {
  const Bench *bench;
  uint64_t ops;
  double seconds;
  double ops_per_sec() const { return seconds > 0 ? static_cast<double>(ops) / seconds : 0; }
};

constexpr size_t kDataBytes = 8192;

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Expect(bool ok, const std::string &what) {
  if (!ok) throw Error("speed: " + what + " failed");
}

std::vector<Bench> MakeBenches(Session &s) {
  std::vector<Bench> list;
  auto data = std::make_shared<std::vector<uint8_t>>(kDataBytes, 0x5a);
  ZYN_HANDLE *h = s.get();

  const std::pair<const char *, const char *> digests[] = {
      {"SHA-256", "SHA256"}, {"SHA-512", "SHA512"}, {"SHA3-256", "SHA3-256"}};
  for (const auto &[label, name] : digests) {
    const EVP_MD *md = ZYN_EVP_get_digestbyname(h, name);
    if (md == nullptr) continue;
    list.push_back({"digest", label, std::to_string(kDataBytes) + " bytes", kDataBytes,
                    [&s, md, data] { DigestBytes(s, md, data->data(), data->size()); }});
  }
  for (size_t key_len : {16u, 32u}) {
    auto key = std::make_shared<std::vector<uint8_t>>(key_len, 0x11);
    auto iv = std::make_shared<std::vector<uint8_t>>(12, 0x22);
    list.push_back({"aes-gcm", "AES-" + std::to_string(key_len * 8) + "-GCM seal",
                    std::to_string(kDataBytes) + " bytes", kDataBytes,
                    [&s, key, iv, data] {
                      std::vector<uint8_t> ct, tag;
                      Expect(AesGcmSeal(s, *key, *iv, {}, *data, &ct, &tag), "AES-GCM");
                    }});
  }

  const Ext &x = Ext::Get();
  for (unsigned k = 2; k <= 4; ++k) {
    struct Keys {
      std::vector<uint8_t> pk, sk, ct, ss;
    };
    auto keys = std::make_shared<Keys>();
    keys->pk.resize(KyberPublicBytes(k));
    keys->sk.resize(KyberSecretBytes(k));
    keys->ct.resize(KyberCiphertextBytes(k));
    keys->ss.resize(kKyberSharedBytes);
    const std::string param = "k=" + std::to_string(k);
    list.push_back({"kyber", "keygen", param, 0, [&x, keys, k] {
                      Expect(x.kem_keypair(keys->pk.data(), keys->sk.data(), k) == 0,
                             "Kyber key generation");
                    }});
    list.push_back({"kyber", "encap", param, 0, [&x, keys, k] {
                      Expect(x.kem_enc(keys->ct.data(), keys->ss.data(), keys->pk.data(), k) == 0,
                             "Kyber encapsulation");
                    }});
    list.push_back({"kyber", "decap", param, 0, [&x, keys, k] {
                      Expect(x.kem_dec(keys->ss.data(), keys->ct.data(), keys->sk.data(), k) == 0,
                             "Kyber decapsulation");
                    }});
  }
  for (unsigned mode = 0; mode <= 3; ++mode) {
    struct Keys {
      std::vector<uint8_t> pk, sk, msg, sm, m;
      uint64_t smlen = 0;
    };
    auto keys = std::make_shared<Keys>();
    keys->pk.resize(DilithiumPublicBytes(mode));
    keys->sk.resize(DilithiumSecretBytes(mode));
    keys->msg.assign(64, 0x42);
    keys->sm.resize(std::max(DilithiumSignatureField(mode) + 64, DilithiumSignatureField(0)));
    keys->m.resize(keys->sm.size());
    const std::string param = "mode " + std::to_string(mode);
    list.push_back({"dilithium", "keygen", param, 0, [&x, keys, mode] {
                      Expect(x.sign_keypair(keys->pk.data(), keys->sk.data(), mode) == 0,
                             "Dilithium key generation");
                    }});
    list.push_back({"dilithium", "sign", param + ", 64 bytes", 0, [&x, keys, mode] {
                      Expect(x.sign(keys->sm.data(), &keys->smlen, keys->msg.data(),
                                    keys->msg.size(), keys->sk.data(), mode) == 0,
                             "Dilithium signing");
                    }});
    list.push_back({"dilithium", "verify", param + ", 64 bytes", 0, [&x, keys, mode] {
                      uint64_t mlen = 0;
                      Expect(x.sign_open(keys->m.data(), &mlen, keys->sm.data(), keys->smlen,
                                         keys->pk.data(), mode) == 0,
                             "Dilithium verification");
                    }});
  }
  list.push_back({"argon2", "argon2id hash", "t=2 m=19456 KiB p=1", 0, [&x] {
                    uint8_t hash[32];
                    int rc = x.argon2_hash(2, 19456, 1, "password", 8, "somesalt", 8, hash,
                                           sizeof hash, nullptr, 0, Argon2_id,
                                           ARGON2_VERSION_13);
                    Expect(rc == ARGON2_OK, "Argon2");
                  }});
  return list;
}

}  // namespace

int CmdSpeed(int argc, char **argv, int first) {
  Args a = Args::Parse("speed", {{{"--json"}, false}, {{"--time"}, true}}, argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn speed [--json] [--time SECONDS] [GROUP...]\n"
        "\n"
        "Measures operations per second: digests and AES-GCM (8192-byte inputs,\n"
        "through the attached core library), Kyber for k = 2, 3, 4, Dilithium for\n"
        "modes 0 ... 3 and Argon2id (through the extension table). GROUP limits\n"
        "the run to digest, aes-gcm, kyber, dilithium or argon2. A progress line\n"
        "is shown on a terminal.\n"
        "\n"
        "  --json          print the results as one JSON object\n"
        "  --time SECONDS  time per operation, 0.5 by default (at least one run)\n");
    return 0;
  }
  const double per_test = a.real("--time", 0.0, 600.0).value_or(0.5);
  const std::vector<std::string> groups = {"digest", "aes-gcm", "kyber", "dilithium", "argon2"};
  for (const std::string &g : a.positional())
    if (std::find(groups.begin(), groups.end(), g) == groups.end())
      throw UsageError("speed: unknown group '" + g +
                       "' (digest, aes-gcm, kyber, dilithium, argon2)");
  AttachedSession s;
  std::vector<Bench> all = MakeBenches(s);
  std::vector<const Bench *> chosen;
  for (const Bench &b : all)
    if (a.positional().empty() || std::find(a.positional().begin(), a.positional().end(),
                                            b.group) != a.positional().end())
      chosen.push_back(&b);

  const bool progress = IsTerminal(STDERR_FILENO);
  std::vector<Result> results;
  using Clock = std::chrono::steady_clock;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const Bench &b = *chosen[i];
    if (progress) {
      std::fprintf(stderr, "\r\033[Kspeed: [%zu/%zu] %s %s %s", i + 1, chosen.size(),
                   b.group.c_str(), b.operation.c_str(), b.parameter.c_str());
      std::fflush(stderr);
    }
    uint64_t ops = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
      b.run();
      ++ops;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < per_test);
    results.push_back({&b, ops, elapsed});
  }
  if (progress) std::fprintf(stderr, "\r\033[K");

  if (a.has("--json")) {
    std::printf("{\"library\": %s, \"seconds_per_test\": %.6g, \"results\": [",
                JsonString(LibraryVersion()).c_str(), per_test);
    for (size_t i = 0; i < results.size(); ++i) {
      const Result &r = results[i];
      std::printf("%s\n  {\"group\": %s, \"operation\": %s, \"parameter\": %s, "
                  "\"runs\": %llu, \"seconds\": %.6f, \"ops_per_sec\": %.3f",
                  i == 0 ? "" : ",", JsonString(r.bench->group).c_str(),
                  JsonString(r.bench->operation).c_str(),
                  JsonString(r.bench->parameter).c_str(),
                  static_cast<unsigned long long>(r.ops), r.seconds, r.ops_per_sec());
      if (r.bench->bytes != 0)
        std::printf(", \"bytes_per_op\": %zu, \"mb_per_sec\": %.3f", r.bench->bytes,
                    r.ops_per_sec() * static_cast<double>(r.bench->bytes) / 1e6);
      std::printf("}");
    }
    std::printf("\n]}\n");
  } else {
    std::printf("%-10s %-20s %-22s %14s %10s\n", "group", "operation", "parameter", "ops/s",
                "MB/s");
    for (const Result &r : results) {
      std::printf("%-10s %-20s %-22s %14.1f", r.bench->group.c_str(),
                  r.bench->operation.c_str(), r.bench->parameter.c_str(), r.ops_per_sec());
      if (r.bench->bytes != 0)
        std::printf(" %10.1f",
                    r.ops_per_sec() * static_cast<double>(r.bench->bytes) / 1e6);
      std::printf("\n");
    }
  }
  if (std::fflush(stdout) != 0) throw Error("standard output: write error");
  return 0;
}

}  // namespace zyn
