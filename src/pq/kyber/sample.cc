// sample.cc - sponges in the lanes of the four-, five- or eight-way
// permutation.
//
// The KEM's long Keccak work is many independent sponges of unequal length
// (k^2 matrix entries of about four SHAKE128 blocks, 2k or 2k + 1 noise
// polynomials of two or three SHAKE256 blocks, a SHA3-256 of a key or a
// ciphertext of about nine). Running them four (five on the avx2 path,
// eight on a path with an eight-way permutation) at a time, each lane
// taking the next sponge as soon as its own is done, keeps all lanes busy
// where fixed groups would leave some idle or fall back to a single state.
// A lane absorbs a block (or the padded last one) before each permutation
// and, once absorbed, takes one output block after each.
#include "pq/kyber/sample.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/fips202x5.h"
#include "pq/keccak/fips202x8.h"
#include "pq/keccak/keccak_internal.h"

namespace {

using jvop::keccak::load64;

constexpr unsigned kSeedXY = kKyberSymBytes + 2;     // rho || x || y
constexpr unsigned kSeedNonce = kKyberSymBytes + 1;  // seed || nonce
constexpr unsigned kHashBytes = 32;                  // SHA3-256
constexpr unsigned kMaxJobs = kKyberMaxK * kKyberMaxK + 2 * kKyberMaxK + 1 + 2;

// A lane gathers at most the first blocks of a matrix entry, or the blocks
// of a noise polynomial (at most 320 bytes, three SHAKE256 blocks); each
// block read takes 168 bytes of room.
constexpr unsigned kLaneBytes = kMatrixBlocks * kShake128Rate;
static_assert(kLaneBytes >= 2 * kShake256Rate + kShake128Rate &&
              3 * kShake256Rate >= kKyberMaxNoiseBytes);

enum class kind { hash, matrix, noise };

struct job {
  kind what;
  const uint8_t *in;
  unsigned inlen;
  uint32_t rate;
  uint8_t domain;
  int16_t *out;     // matrix entry or noise polynomial
  uint8_t *digest;  // a hash's 32 bytes
  // A one-block input given as its padded block, formed once for all jobs
  // of its kind (seed || 0 ...), plus this job's index bytes at byte 32,
  // which word 4 holds: the padded blocks of seed || x || y and
  // seed || 0 || 0 differ by exactly those bytes.
  const uint64_t *base;
  uint64_t index_bytes;
};

constexpr unsigned kIndexLane = kKyberSymBytes / 8;  // word 4: bytes 32 ... 39
static_assert(kKyberSymBytes % 8 == 0);

// padded_block sets w to a sponge's last block as 25 state words: the
// len < rate bytes of in, the domain byte (which carries the first bit of
// the padding) after them, the final bit at byte rate - 1, zeros elsewhere;
// what keccak_absorb leaves in a cleared state for such an input. Formed
// here word by word since keccak_absorb clears a whole state and a block
// and wipes the block on every call, which the runner would pay per sponge.
void padded_block(uint64_t w[25], const uint8_t *in, unsigned len, uint32_t rate, uint8_t domain) {
  const unsigned whole = len / 8, tail = len % 8;
  for (unsigned i = 0; i < whole; ++i) w[i] = load64(in + 8 * i);
  uint64_t last = uint64_t{domain} << (8 * tail);
  for (unsigned b = 0; b < tail; ++b) last |= uint64_t{in[8 * whole + b]} << (8 * b);
  w[whole] = last;
  for (unsigned i = whole + 1; i < 25; ++i) w[i] = 0;
  w[rate / 8 - 1] ^= uint64_t{0x80} << 56;
}

// ways<W> is the W-way state and how the runner moves it: word(s, i, l) is
// word i of lane l's state, load the path's load of the kernel table, and
// squeeze that of the public W-way functions (whose path is the process's,
// as is the table's in the KEM) or, for five lanes, of the table. squeeze
// may leave the states of idle lanes (bit l of busy clear) as they are: a
// lane's next sponge replaces its state.
template <unsigned W>
struct ways;

template <>
struct ways<4> {
  using state = keccak_state_x4;
  static uint64_t word(const state &s, unsigned i, unsigned l) { return s.s[i][l]; }
  static void load(const kyber_kernels &kern, state *s, const uint64_t *const words[4],
                   unsigned replace) {
    kern.x4_load(s, words, replace);
  }
  static void squeeze(const kyber_kernels &, uint8_t *const out[4], uint32_t nblocks, state *s,
                      unsigned) {
    shake128_squeeze_blocks_x4(out[0], out[1], out[2], out[3], nblocks, s);
  }
};

// Five lanes: four in the four-way state, loaded by the table's x4_load, and
// a fifth alone. While the fifth is idle (the last sponges of a run) the
// four-way squeeze alone does the work, for less.
template <>
struct ways<5> {
  using state = keccak_state_x5;
  static uint64_t word(const state &s, unsigned i, unsigned l) {
    return l < 4 ? s.v.s[i][l] : s.one.s[i];
  }
  static void load(const kyber_kernels &kern, state *s, const uint64_t *const words[5],
                   unsigned replace) {
    kern.x4_load(&s->v, words, replace & 0xF);
    if (words[4] == nullptr) return;
    const uint64_t keep = (replace >> 4) & 1 ? 0 : ~uint64_t{0};
    for (unsigned i = 0; i < 25; ++i) s->one.s[i] = (s->one.s[i] & keep) ^ words[4][i];
  }
  static void squeeze(const kyber_kernels &kern, uint8_t *const out[5], uint32_t nblocks, state *s,
                      unsigned busy) {
    if ((busy >> 4) & 1) {
      kern.x5_squeeze(out, nblocks, s, kShake128Rate);
    } else {
      shake128_squeeze_blocks_x4(out[0], out[1], out[2], out[3], nblocks, &s->v);
    }
  }
};

template <>
struct ways<8> {
  using state = keccak_state_x8;
  static uint64_t word(const state &s, unsigned i, unsigned l) { return s.s[i][l]; }
  static void load(const kyber_kernels &kern, state *s, const uint64_t *const words[8],
                   unsigned replace) {
    kern.x8_load(s, words, replace);
  }
  static void squeeze(const kyber_kernels &, uint8_t *const out[8], uint32_t nblocks, state *s,
                      unsigned) {
    shake128_squeeze_blocks_x8(out, nblocks, s);
  }
};

struct lane {
  int job = -1;      // index into the jobs, -1 when idle
  unsigned pos = 0;  // input bytes absorbed
  bool squeezing = false;
  unsigned have = 0;     // output bytes gathered in the lane's buffer
  unsigned ctr = 0;      // matrix coefficients accepted
  bool sampled = false;  // a matrix entry's first blocks are sampled
};

// runner runs the jobs in kLanes lanes of one kLanes-way state.
template <unsigned kLanes>
class runner {
 public:
  runner(const job *jobs, unsigned count, const kyber_sampling &s, const kyber_params &p,
         const kyber_kernels &kern, bool secret)
      : jobs_(jobs), count_(count), s_(s), p_(p), kern_(kern), secret_(secret) {}
  runner(const runner &) = delete;
  runner &operator=(const runner &) = delete;
  ~runner() {
    // The noise sponges' and the secret hash's states and outputs are secret;
    // the others public. Of the buffers, what was written: a run of short
    // sponges fills only the start of each.
    if (secret_) {
      jvop::secure_wipe(&state_, sizeof state_);
      if (alone_) jvop::secure_wipe(&one_, sizeof one_);
      jvop::secure_wipe(words_, sizeof words_);
      for (unsigned l = 0; l < kLanes; ++l) jvop::secure_wipe(buf_[l], written_[l]);
    }
  }

  void run() {
    if (s_.hash_last_lane) start(kLanes - 1);
    for (unsigned l = 0; l < kLanes; ++l) {
      if (lanes_[l].job < 0) start(l);
    }
    for (;;) {
      unsigned busy = 0, busy_lanes = 0, last = 0;
      for (unsigned l = 0; l < kLanes; ++l) {
        if (lanes_[l].job < 0) continue;
        ++busy;
        busy_lanes |= 1u << l;
        last = l;
      }
      if (busy == 0) return;
      // A last sponge alone finishes on a single state: one permutation
      // costs less than a four- or five-way one with idle lanes, and no more
      // than an eight-way one (an eight-way step costs little more than a
      // four-way one, so eight lanes stay in use however few are busy).
      if (busy == 1 && next_ == count_) return finish_alone(last);
      const uint64_t *src[kLanes] = {};
      bool absorbing = false;
      for (unsigned l = 0; l < kLanes; ++l) {
        if (lanes_[l].job >= 0 && !lanes_[l].squeezing) {
          absorb(words_[l], lanes_[l]);
          src[l] = words_[l];
          absorbing = true;
        }
      }
      if (absorbing) ways<kLanes>::load(kern_, &state_, src, fresh_);
      fresh_ = 0;
      // Permute and read a block of every lane in one go (the vector paths
      // read all states at once): 168 bytes, as many as the widest
      // rate; a lane of rate 136 uses the first 136, an absorbing lane none.
      // When every busy lane is gathering a matrix entry's first blocks, all
      // the blocks they still need in common come in one call.
      const unsigned blocks = absorbing ? 1 : common_blocks();
      uint8_t *out[kLanes];
      for (unsigned l = 0; l < kLanes; ++l) {
        out[l] = buf_[l] + lanes_[l].have;
        note_written(l, lanes_[l].have + blocks * kShake128Rate);
      }
      ways<kLanes>::squeeze(kern_, out, blocks, &state_, busy_lanes);
      for (unsigned l = 0; l < kLanes; ++l) {
        if (lanes_[l].job >= 0 && lanes_[l].squeezing && take(l, blocks)) start(l);
      }
    }
  }

 private:
  // common_blocks is how many blocks every busy lane takes before it looks
  // at them: the rest of a matrix entry's first blocks (blocks of 168 bytes,
  // as the squeeze writes them), else 1.
  unsigned common_blocks() const {
    unsigned n = s_.first_blocks;
    for (const lane &ln : lanes_) {
      if (ln.job < 0) continue;
      const job &j = jobs_[ln.job];
      if (j.what != kind::matrix || ln.sampled) return 1;
      const unsigned left = s_.first_blocks - ln.have / kShake128Rate;
      if (left < n) n = left;
    }
    return n;
  }

  // start gives lane l the next sponge, if any; its state is replaced by the
  // first block at the next load (fresh_).
  void start(unsigned l) {
    lanes_[l] = lane{};
    if (next_ < count_) {
      lanes_[l].job = static_cast<int>(next_++);
      fresh_ |= 1u << l;
    }
  }

  // note_written records that the squeeze writes buf_[l] up to byte end
  // (idle lanes included: their states are squeezed too).
  void note_written(unsigned l, unsigned end) {
    if (end > written_[l]) written_[l] = end;
  }

  void finish_alone(unsigned l) {
    lane &ln = lanes_[l];
    const job &j = jobs_[ln.job];
    alone_ = true;
    const bool fresh = (fresh_ >> l) & 1;
    for (unsigned i = 0; i < 25; ++i) one_.s[i] = fresh ? 0 : ways<kLanes>::word(state_, i, l);
    for (;;) {
      if (!ln.squeezing) {
        absorb(words_[l], ln);
        for (unsigned i = 0; i < 25; ++i) one_.s[i] ^= words_[l][i];
        if (!ln.squeezing) {
          keccak_f1600(&one_);
          continue;
        }
      }
      note_written(l, ln.have + j.rate);
      keccak_squeeze_blocks(buf_[l] + ln.have, 1, &one_, j.rate);
      if (take(l, 1)) return;
    }
  }

  // absorb sets w to the lane's next input block as 25 state words (zero
  // past the rate), or to its padded last block, after which the lane
  // squeezes.
  void absorb(uint64_t w[25], lane &ln) {
    const job &j = jobs_[ln.job];
    if (j.base != nullptr) {
      for (unsigned i = 0; i < 25; ++i) w[i] = j.base[i];
      w[kIndexLane] ^= j.index_bytes;
      ln.squeezing = true;
      return;
    }
    const unsigned left = j.inlen - ln.pos;
    if (left >= j.rate) {
      const unsigned words = j.rate / 8;
      for (unsigned i = 0; i < words; ++i) w[i] = load64(j.in + ln.pos + 8 * i);
      for (unsigned i = words; i < 25; ++i) w[i] = 0;
      ln.pos += j.rate;
      return;
    }
    padded_block(w, j.in + ln.pos, left, j.rate, j.domain);
    ln.squeezing = true;
  }

  // take moves the lane's output blocks on; true when its sponge is done.
  bool take(unsigned l, unsigned blocks) {
    lane &ln = lanes_[l];
    const job &j = jobs_[ln.job];
    ln.have += blocks * j.rate;
    switch (j.what) {
      case kind::hash: std::memcpy(j.digest, buf_[l], kHashBytes); return true;
      case kind::noise:
        if (ln.have < p_.noise_bytes) return false;
        kern_.cbd(j.out, buf_[l], p_.eta);
        return true;
      case kind::matrix:
        if (!ln.sampled && ln.have < s_.first_blocks * j.rate) return false;
        ln.sampled = true;
        ln.ctr += kern_.rej_uniform(j.out + ln.ctr, kKyberN - ln.ctr, buf_[l], ln.have);
        ln.have = 0;
        return ln.ctr == kKyberN;
    }
    return true;
  }

  const job *jobs_;
  unsigned count_;
  const kyber_sampling &s_;
  const kyber_params &p_;
  const kyber_kernels &kern_;
  const bool secret_;
  unsigned next_ = 0;
  unsigned fresh_ = 0;             // lanes whose state the next load replaces
  bool alone_ = false;             // one_ is in use
  unsigned written_[kLanes] = {};  // bytes of buf_[l] written
  typename ways<kLanes>::state state_{};
  keccak_state one_;
  uint64_t words_[kLanes][25];
  lane lanes_[kLanes];
  alignas(64) uint8_t buf_[kLanes][kLaneBytes];
};

}  // namespace

void kyber_sample(const kyber_sampling &s, const kyber_params &p, const kyber_kernels &kern) {
  if (s.entries != nullptr && (s.first_blocks < 1 || s.first_blocks > kMatrixBlocks)) return;
  job jobs[kMaxJobs];
  uint64_t matrix_base[25], noise_base[25];
  unsigned count = 0;
  // The longest sponges first, so that the short ones fill the lanes at the end.
  if (s.hash_out != nullptr) {
    jobs[count++] = job{kind::hash,
                        s.hash_in,
                        static_cast<unsigned>(s.hash_len),
                        kSha3_256Rate,
                        jvop::keccak::kSha3Domain,
                        nullptr,
                        s.hash_out,
                        nullptr,
                        0};
  }
  if (s.entries != nullptr) {
    uint8_t seed[kSeedXY] = {0};
    std::memcpy(seed, s.rho, kKyberSymBytes);
    padded_block(matrix_base, seed, kSeedXY, kShake128Rate, jvop::keccak::kShakeDomain);
    for (uint32_t i = 0; i < p.k; ++i) {
      for (uint32_t j = 0; j < p.k; ++j) {
        const unsigned n = p.k * i + j;
        if (n < s.entries_begin || n >= s.entries_end) continue;
        const uint64_t x = s.transposed ? i : j, y = s.transposed ? j : i;
        jobs[count++] =
            job{kind::matrix, nullptr, kSeedXY,     kShake128Rate, jvop::keccak::kShakeDomain,
                s.entries[n], nullptr, matrix_base, x | (y << 8)};
      }
    }
  }
  if (s.noise_count != 0) {
    uint8_t seed[kSeedNonce] = {0};
    std::memcpy(seed, s.noise_seed, kKyberSymBytes);
    padded_block(noise_base, seed, kSeedNonce, kShake256Rate, jvop::keccak::kShakeDomain);
    jvop::secure_wipe(seed, sizeof seed);
    for (unsigned n = 0; n < s.noise_count && n < 2 * kKyberMaxK + 1; ++n) {
      jobs[count++] = job{kind::noise,
                          nullptr,
                          kSeedNonce,
                          kShake256Rate,
                          jvop::keccak::kShakeDomain,
                          s.noise[n],
                          nullptr,
                          noise_base,
                          static_cast<uint8_t>(s.first_nonce + n)};
    }
  }
  // One block: it fills a lane at the end. Its input is read when the lane
  // absorbs, before any output is written, so it may be hashed in place.
  if (s.secret_out != nullptr) {
    jobs[count++] = job{
        kind::hash,   s.secret_in, kHashBytes, kSha3_256Rate, jvop::keccak::kSha3Domain, nullptr,
        s.secret_out, nullptr,     0};
  }
  const bool secret = s.noise_count != 0 || s.secret_out != nullptr;
  if (kern.x8_load != nullptr) {
    runner<8>(jobs, count, s, p, kern, secret).run();
  } else if (kern.x5_squeeze != nullptr && !s.four_lanes) {
    runner<5>(jobs, count, s, p, kern, secret).run();
  } else {
    runner<4>(jobs, count, s, p, kern, secret).run();
  }
  // The noise seed is secret.
  if (s.noise_count != 0) jvop::secure_wipe(noise_base, sizeof noise_base);
}

void kyber_matrix_entries(int16_t *entries[kKyberMaxK * kKyberMaxK], kyber_spolyvec *a,
                          const kyber_params &p) {
  for (uint32_t i = 0; i < p.k; ++i) {
    for (uint32_t j = 0; j < p.k; ++j) entries[p.k * i + j] = a[i].vec[j].coeffs;
  }
}
