// secure_wipe.h - the one way this library clears secrets.
//
// Every buffer that held key material, a seed, a noise polynomial or a keyed
// hash block is cleared through secure_wipe (directly or through a wiper)
// before it is released or goes out of scope.
#ifndef JVOP_COMMON_SECURE_WIPE_H
#define JVOP_COMMON_SECURE_WIPE_H

#include <cstddef>
#include <cstring>

namespace jvop {

// secure_wipe overwrites n bytes at p with zeros. The empty asm takes p and
// clobbers memory, so the compiler must assume the zeros are read and cannot
// drop the stores as dead. n == 0 does nothing (p may then be null).
inline void secure_wipe(void *p, size_t n) {
  if (n == 0) return;
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// wiper clears an object (all of sizeof(T)) when it goes out of scope, on
// every path out of the scope that declares it.
template <typename T>
class wiper {
 public:
  explicit wiper(T &obj) : obj_(obj) {}
  wiper(const wiper &) = delete;
  wiper &operator=(const wiper &) = delete;
  ~wiper() { secure_wipe(&obj_, sizeof obj_); }

 private:
  T &obj_;
};

}  // namespace jvop

#endif  // JVOP_COMMON_SECURE_WIPE_H
