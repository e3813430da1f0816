// zyn_cmd_speed.cc - zyn speed: operations per second of the library's
// algorithms, as a table or as JSON.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <functional>
#include <memory>

#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_json.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

// Measures how many operations per second the library reaches and prints the rates. MakeBenches
// prepares keys, ciphertexts and signed messages once and returns a list of closures, each doing
// one operation and throwing when it fails. CmdSpeed picks the closures of the requested groups,
// runs each untimed first and then in timed repetitions, and collects the rates in a Result, whose
// statistics are computed when the output is built. The closures share their buffers through
// shared_ptr but refer to the session by reference, and a Result points back at its Bench, so the
// session and the list must outlive the measurements.
struct Bench {
  std::string group, operation, parameter;
  size_t bytes;               // data bytes per operation, 0 if not a data rate
  std::function<void()> run;  // one operation; throws Error on failure
};

// Result is one figure: the rates of several timed repetitions of one
// operation, each after the same warm-up.
struct Result {
  // Not owned: points into the vector that CmdSpeed gets from MakeBenches, which must neither grow
  // nor go away while the Result is in use.
  const Bench *bench;
  uint64_t ops = 0;           // operations in the timed repetitions
  double seconds = 0;         // their time
  uint64_t warmup_ops = 0;    // operations run before timing
  std::vector<double> rates;  // operations per second of each repetition
  double mean() const;
  double stddev() const;  // sample standard deviation
  double median() const;
  // min and max dereference the iterator they find, so rates must not be empty; CmdSpeed adds
  // kRepetitions rates before it stores a Result.
  double min() const { return *std::min_element(rates.begin(), rates.end()); }
  double max() const { return *std::max_element(rates.begin(), rates.end()); }
};

// Averages the rates, not ops / seconds, so a repetition that ran longer weighs no more than the
// others. 10 operations in 1 s and 10 in 2 s give rates 10 and 5 and a mean of 7.5, while 20 / 3
// would be 6.7.
double Result::mean() const {
  double sum = 0;
  for (double r : rates) sum += r;
  return sum / static_cast<double>(rates.size());
}

// Divides by n - 1, hence the early 0 for fewer than two rates. Rates 8, 10, 12 have mean 10 and
// squared deviations 4 + 0 + 4 = 8, so the result is sqrt(8 / 2) = 2.
double Result::stddev() const {
  if (rates.size() < 2) return 0;
  const double m = mean();
  double sq = 0;
  for (double r : rates) sq += (r - m) * (r - m);
  return std::sqrt(sq / static_cast<double>(rates.size() - 1));
}

// Sorts a copy, so rates stays in the order of measurement. Five rates give v[2], four give the
// average of v[1] and v[2]; with none, n / 2 - 1 would wrap around.
double Result::median() const {
  std::vector<double> v = rates;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Input size of the digest and AES-GCM benches, and through Bench::bytes the factor behind the
// MB/s column. The help text in CmdSpeed spells out this 8192 and the 5 repetitions, so change
// them together.
constexpr size_t kDataBytes = 8192;
// Each figure is the mean of this many timed repetitions.
constexpr int kRepetitions = 5;
// Verification cycles through this many signed messages, so it does not
// check one signature over and over.
constexpr size_t kVerifyMessages = 16;

// Turns a bad status inside a bench into an Error, so a failing operation ends the command instead
// of being counted as a quick run.
void Expect(bool ok, const std::string &what) {
  if (!ok) throw Error("speed: " + what + " failed");
}

// The order of this list is the order in which CmdSpeed runs and prints the benches. The digest
// and AES-GCM closures keep a reference to s.
std::vector<Bench> MakeBenches(Session &s) {
  std::vector<Bench> list;
  // Shared ownership, because the closures run after this function has returned; the data benches
  // all read this one buffer.
  auto data = std::make_shared<std::vector<uint8_t>>(kDataBytes, 0x5a);
  ZYN_HANDLE *h = s.get();

  // First the label shown in the results, then the name used for the lookup.
  const std::pair<const char *, const char *> digests[] = {{"SHA-256", "SHA256"},
                                                           {"SHA-512", "SHA512"},
                                                           {"SHA3-256", "SHA3-256"}};
  for (const auto &[label, name] : digests) {
    const EVP_MD *md = ZYN_EVP_get_digestbyname(h, name);
    // A digest the library does not offer is left out rather than failing the command, so the
    // table can have fewer rows.
    if (md == nullptr) continue;
    list.push_back({"digest", label, std::to_string(kDataBytes) + " bytes", kDataBytes,
                    [&s, md, data] { DigestBytes(s, md, data->data(), data->size()); }});
  }
  // Key lengths in bytes; the label shows bits, so 16 becomes AES-128-GCM and 32 becomes
  // AES-256-GCM.
  for (size_t key_len : {16u, 32u}) {
    auto key = std::make_shared<std::vector<uint8_t>>(key_len, 0x11);
    // One 12-byte IV serves all runs under the same key. That suits a timing whose ciphertext is
    // dropped; real messages under one GCM key each need an IV of their own.
    auto iv = std::make_shared<std::vector<uint8_t>>(12, 0x22);
    list.push_back({"aes-gcm", "AES-" + std::to_string(key_len * 8) + "-GCM seal",
                    std::to_string(kDataBytes) + " bytes", kDataBytes, [&s, key, iv, data] {
                      // Empty at the start of each run, so no run finds buffers left by the one
                      // before.
                      std::vector<uint8_t> ct, tag;
                      Expect(AesGcmSeal(s, *key, *iv, {}, *data, &ct, &tag), "AES-GCM");
                    }});
  }

  // The closures below capture this reference, so the object must live until the last bench has
  // run.
  const Ext &x = Ext::Get();
  // Keys, ciphertexts and signed messages are made here, before any timing,
  // so no operation depends on another one having run (and the first use
  // of the randomness bridge, which attaches a handle of its own, is not
  // timed).
  for (unsigned k = 2; k <= 4; ++k) {
    // pk, sk and ct are made once and then only read by the benches. Timed key generation writes
    // to new_pk and new_sk, so the pair that encap and decap depend on keeps matching.
    struct Keys {
      std::vector<uint8_t> pk, sk, ct, ss, new_pk, new_sk;
    };
    auto keys = std::make_shared<Keys>();
    keys->pk.resize(KyberPublicBytes(k));
    keys->sk.resize(KyberSecretBytes(k));
    keys->ct.resize(KyberCiphertextBytes(k));
    keys->ss.resize(kKyberSharedBytes);
    keys->new_pk.resize(keys->pk.size());
    keys->new_sk.resize(keys->sk.size());
    Expect(x.kem_keypair(keys->pk.data(), keys->sk.data(), k) == 0, "Kyber key generation");
    Expect(x.kem_enc(keys->ct.data(), keys->ss.data(), keys->pk.data(), k) == 0,
           "Kyber encapsulation");
    const std::string param = "k=" + std::to_string(k);
    list.push_back({"kyber", "keygen", param, 0, [&x, keys, k] {
                      Expect(x.kem_keypair(keys->new_pk.data(), keys->new_sk.data(), k) == 0,
                             "Kyber key generation");
                    }});
    list.push_back({"kyber", "encap", param, 0, [&x, keys, k] {
                      // Local outputs leave keys->ct as it was for the decap bench; their
                      // allocation is part of the timed run.
                      std::vector<uint8_t> ct(keys->ct.size()), ss(keys->ss.size());
                      Expect(x.kem_enc(ct.data(), ss.data(), keys->pk.data(), k) == 0,
                             "Kyber encapsulation");
                    }});
    list.push_back({"kyber", "decap", param, 0, [&x, keys, k] {
                      // Writes over keys->ss, which no bench reads; only the return code is
                      // checked.
                      Expect(x.kem_dec(keys->ss.data(), keys->ct.data(), keys->sk.data(), k) == 0,
                             "Kyber decapsulation");
                    }});
  }
  for (unsigned mode = 0; mode <= 3; ++mode) {
    // msg is the message to sign, sm and m are scratch outputs of signing and opening, and
    // signed_msgs holds the prepared inputs of the verify bench, with next as the index of the one
    // to open.
    struct Keys {
      std::vector<uint8_t> pk, sk, new_pk, new_sk, msg, sm, m;
      std::vector<std::vector<uint8_t>> signed_msgs;
      // Runs on from the preparation into the sign bench: after the 16 prepared messages the first
      // benched signature is made with counter 17.
      uint64_t counter = 0;
      size_t next = 0;
    };
    constexpr size_t kMessageBytes = 64;
    auto keys = std::make_shared<Keys>();
    keys->pk.resize(DilithiumPublicBytes(mode));
    keys->sk.resize(DilithiumSecretBytes(mode));
    keys->new_pk.resize(keys->pk.size());
    keys->new_sk.resize(keys->sk.size());
    keys->msg.assign(kMessageBytes, 0x42);
    // Room for the signature field and the message: 1487 + 64 = 1551 bytes in mode 0, 3366 + 64 =
    // 3430 in mode 3.
    keys->sm.resize(
        std::max(DilithiumSignatureField(mode) + kMessageBytes, DilithiumSignatureField(0)));
    keys->m.resize(keys->sm.size());
    Expect(x.sign_keypair(keys->pk.data(), keys->sk.data(), mode) == 0, "Dilithium key generation");
    // next_message makes every signed message a different one: the time of
    // a signature depends on the message (rejection rounds), so one fixed
    // message would measure one draw of that dependence.
    auto next_message = [keys] {
      ++keys->counter;
      // Stores the counter in the first 8 bytes, lowest byte first: 258 gives msg[0] = 2 and
      // msg[1] = 1. The other 56 bytes stay 0x42.
      for (size_t i = 0; i < 8; ++i) keys->msg[i] = static_cast<uint8_t>(keys->counter >> (8 * i));
    };
    for (size_t i = 0; i < kVerifyMessages; ++i) {
      next_message();
      uint64_t smlen = 0;
      Expect(x.sign(keys->sm.data(), &smlen, keys->msg.data(), keys->msg.size(), keys->sk.data(),
                    mode) == 0,
             "Dilithium signing");
      // Keeps a copy of just the smlen bytes produced, since the next round writes into sm again.
      keys->signed_msgs.emplace_back(keys->sm.begin(),
                                     keys->sm.begin() + static_cast<ptrdiff_t>(smlen));
    }
    const std::string param = "mode " + std::to_string(mode);
    list.push_back({"dilithium", "keygen", param, 0, [&x, keys, mode] {
                      Expect(x.sign_keypair(keys->new_pk.data(), keys->new_sk.data(), mode) == 0,
                             "Dilithium key generation");
                    }});
    list.push_back({"dilithium", "sign", param + ", 64 bytes", 0, [&x, keys, mode, next_message] {
                      // Part of the timed run, but only an increment and eight byte stores next to
                      // a whole signature.
                      next_message();
                      uint64_t smlen = 0;
                      Expect(x.sign(keys->sm.data(), &smlen, keys->msg.data(), keys->msg.size(),
                                    keys->sk.data(), mode) == 0,
                             "Dilithium signing");
                    }});
    list.push_back({"dilithium", "verify", param + ", 64 bytes", 0, [&x, keys, mode] {
                      const std::vector<uint8_t> &sm = keys->signed_msgs[keys->next];
                      // Wraps from 15 to 0. The index is not reset between warm-up and
                      // repetitions; each goes on where the last one stopped.
                      keys->next = (keys->next + 1) % keys->signed_msgs.size();
                      uint64_t mlen = 0;
                      Expect(x.sign_open(keys->m.data(), &mlen, sm.data(), sm.size(),
                                         keys->pk.data(), mode) == 0,
                             "Dilithium verification");
                    }});
  }
  // The parameter text is written by hand and must match the call: 2 passes, 19456 KiB (19 MiB) of
  // memory, 1 lane. The nullptr and 0 ask for no encoded string, so only the 32 raw bytes are
  // produced.
  list.push_back({"argon2", "argon2id hash", "t=2 m=19456 KiB p=1", 0, [&x] {
                    uint8_t hash[32];
                    int rc = x.argon2_hash(2, 19456, 1, "password", 8, "somesalt", 8, hash,
                                           sizeof hash, nullptr, 0, Argon2_id, ARGON2_VERSION_13);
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
        "Each figure is the mean of 5 timed repetitions, printed with their\n"
        "standard deviation (as a percentage of the mean); the repetitions follow\n"
        "an untimed warm-up of the same length. Keys, ciphertexts and signed\n"
        "messages are made before any timing; every signature is made over a\n"
        "message of its own.\n"
        "\n"
        "  --json          print the results as one JSON object (mean, standard\n"
        "                  deviation, median, minimum and maximum of the rates)\n"
        "  --time SECONDS  measured time per operation, 0 ... 600, 0.5 by default;\n"
        "                  split into the 5 repetitions, each at least one run\n");
    return 0;
  }
  // 0 is allowed: run_for then does exactly one operation per repetition.
  const double per_test = a.real("--time", 0.0, 600.0).value_or(0.5);
  const std::vector<std::string> groups = {"digest", "aes-gcm", "kyber", "dilithium", "argon2"};
  // Checked before the session is attached and the keys are made, so a mistyped group is reported
  // at once.
  for (const std::string &g : a.positional()) {
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) {
      throw UsageError("speed: unknown group '" + g +
                       "' (digest, aes-gcm, kyber, dilithium, argon2)");
    }
  }
  AttachedSession s;
  // Prepares the benches of all groups, whichever were asked for. The selection below walks this
  // list, so naming groups in another order, or one of them twice, changes nothing.
  std::vector<Bench> all = MakeBenches(s);
  std::vector<const Bench *> chosen;
  for (const Bench &b : all) {
    if (a.positional().empty() ||
        std::find(a.positional().begin(), a.positional().end(), b.group) != a.positional().end()) {
      chosen.push_back(&b);
    }
  }

  // Only on a terminal, so a redirected standard error gets no escape sequences.
  const bool progress = IsTerminal(STDERR_FILENO);
  std::vector<Result> results;
  using Clock = std::chrono::steady_clock;
  // run_for runs b until at least `seconds` have passed (at least once) and
  // returns the operations and the time they took.
  auto run_for = [](const Bench &b, double seconds, uint64_t *ops) {
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    *ops = 0;
    // The time is tested after the run, so the last operation may overshoot: with a target of 100
    // ms and 80 ms per operation it runs twice and returns 160 ms, and the rate 2 / 0.16 = 12.5 is
    // still right.
    do {
      b.run();
      ++*ops;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed;
  };
  // The default 0.5 s makes 0.1 s per repetition; with the warm-up of the same length an operation
  // takes about 0.6 s.
  const double per_repetition = per_test / kRepetitions;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const Bench &b = *chosen[i];
    if (progress) {
      // The carriage return and the erase sequence clear the line first, so a shorter name leaves
      // no remains of a longer one.
      std::fprintf(stderr, "\r\033[Kspeed: [%zu/%zu] %s %s %s", i + 1, chosen.size(),
                   b.group.c_str(), b.operation.c_str(), b.parameter.c_str());
      std::fflush(stderr);
    }
    Result r;
    r.bench = &b;
    // The warm-up brings caches, branch predictors and the clock frequency
    // to where the timed runs will find them.
    run_for(b, per_repetition, &r.warmup_ops);
    for (int rep = 0; rep < kRepetitions; ++rep) {
      uint64_t ops = 0;
      const double t = run_for(b, per_repetition, &ops);
      r.ops += ops;
      r.seconds += t;
      // A clock that shows no elapsed time gives rate 0 instead of a division by zero.
      r.rates.push_back(t > 0 ? static_cast<double>(ops) / t : 0);
    }
    results.push_back(std::move(r));
  }
  if (progress) std::fprintf(stderr, "\r\033[K");

  auto mb_per_sec = [](const Result &r, double ops_per_sec) {
    // MB means 10^6 bytes: 10000 operations per second on 8192 bytes are 81.92 MB/s.
    return ops_per_sec * static_cast<double>(r.bench->bytes) / 1e6;
  };
  // The whole result is built here and written at the end, so an Error during the measurements
  // leaves standard output empty.
  std::string out;
  if (a.has("--json")) {
    Json j;
    j.Object()
        .Field("library", LibraryVersion())
        .Field("seconds_per_test", per_test)
        .Field("repetitions", static_cast<int32_t>(kRepetitions))
        .Key("results")
        .Array();
    for (const Result &r : results) {
      j.Object()
          .Field("group", r.bench->group)
          .Field("operation", r.bench->operation)
          .Field("parameter", r.bench->parameter)
          .Field("runs", r.ops)
          .Field("warmup_runs", r.warmup_ops)
          .Field("seconds", r.seconds)
          .Key("ops_per_sec")
          .Value(r.mean(), 3)
          .Key("ops_per_sec_stddev")
          .Value(r.stddev(), 3)
          .Key("ops_per_sec_median")
          .Value(r.median(), 3)
          .Key("ops_per_sec_min")
          .Value(r.min(), 3)
          .Key("ops_per_sec_max")
          .Value(r.max(), 3);
      // Both fields are absent, not 0, for operations without a data rate; readers of the JSON
      // must treat them as optional.
      if (r.bench->bytes != 0) {
        j.Field("bytes_per_op", static_cast<uint64_t>(r.bench->bytes))
            .Key("mb_per_sec")
            .Value(mb_per_sec(r, r.mean()), 3);
      }
      j.End();
    }
    // Closes the results array, then the outer object.
    j.End().End();
    out = j.Text();
  } else {
    char line[256];
    std::snprintf(line, sizeof line, "%-10s %-20s %-22s %14s %8s %10s\n", "group", "operation",
                  "parameter", "ops/s", "+/-", "MB/s");
    out += line;
    for (const Result &r : results) {
      const double m = r.mean();
      // Deviation as a percentage of the mean: 4 on a mean of 200 is 2.0%. A zero mean gives 0
      // rather than a division by zero.
      const double rel = m > 0 ? 100.0 * r.stddev() / m : 0;
      // Ends without a newline, because the MB/s column may follow. The widths repeat those of the
      // header; 7 digits plus the percent sign fill its 8 columns.
      std::snprintf(line, sizeof line, "%-10s %-20s %-22s %14.1f %7.1f%%", r.bench->group.c_str(),
                    r.bench->operation.c_str(), r.bench->parameter.c_str(), m, rel);
      out += line;
      if (r.bench->bytes != 0) {
        std::snprintf(line, sizeof line, " %10.1f", mb_per_sec(r, m));
        out += line;
      }
      out += "\n";
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
    throw Error("standard output: write error");
  }
  // Buffered output may fail only when it is flushed, for example on a full disk, so this check is
  // needed besides the one on fwrite.
  if (std::fflush(stdout) != 0) throw Error("standard output: write error");
  return 0;
}

}  // namespace zyn
