// verify.h - constant-time comparison and selection, and wiping of secrets.
#ifndef JVOP_PQ_KYBER_VERIFY_H
#define JVOP_PQ_KYBER_VERIFY_H

#include <cstddef>
#include <cstdint>

// kyber_verify returns 0 when a and b agree on all len bytes, 1 otherwise;
// it reads every byte whatever the data.
int32_t kyber_verify(const uint8_t *a, const uint8_t *b, size_t len);

// kyber_cmov copies x over r (len bytes) when b is 1 and leaves r when b is 0,
// in time independent of b and the data.
void kyber_cmov(uint8_t *r, const uint8_t *x, size_t len, uint8_t b);

// kyber_wipe overwrites len bytes at p with zeros; the stores are not removed
// by the optimiser even when p is never read again.
void kyber_wipe(void *p, size_t len);

// kyber_wiper zeroes an object when it goes out of scope, on every path out.
template <typename T>
class kyber_wiper {
 public:
  explicit kyber_wiper(T &obj) : obj_(obj) {}
  kyber_wiper(const kyber_wiper &) = delete;
  kyber_wiper &operator=(const kyber_wiper &) = delete;
  ~kyber_wiper() { kyber_wipe(&obj_, sizeof obj_); }

 private:
  T &obj_;
};

#endif  // JVOP_PQ_KYBER_VERIFY_H
