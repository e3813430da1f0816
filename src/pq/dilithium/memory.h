// memory.h - zero-filled working blocks that are wiped on every path out.
#ifndef JVOP_PQ_DILITHIUM_MEMORY_H
#define JVOP_PQ_DILITHIUM_MEMORY_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pq/dilithium/poly.h"

namespace dilithium {

// secure_wipe overwrites n bytes at p with zeros in a way the compiler cannot
// drop as a dead store (the empty asm may read the memory).
inline void secure_wipe(void *p, size_t n) {
  if (n == 0) return;
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// PolyBlock owns count zero-filled polynomials from calloc; get() is null
// when the allocation failed. The destructor wipes and frees the block.
class PolyBlock {
 public:
  explicit PolyBlock(size_t count)
      : p_(static_cast<poly *>(std::calloc(count, sizeof(poly)))),
        count_(count) {}
  ~PolyBlock() {
    if (p_ != nullptr) {
      secure_wipe(p_, count_ * sizeof(poly));
      std::free(p_);
    }
  }
  PolyBlock(const PolyBlock &) = delete;
  PolyBlock &operator=(const PolyBlock &) = delete;

  poly *get() const { return p_; }

 private:
  poly *p_;
  size_t count_;
};

// WipeOnExit wipes an object of the caller's stack frame when the scope
// ends, whatever the path.
template <typename T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T *obj) : obj_(obj) {}
  ~WipeOnExit() { secure_wipe(obj_, sizeof(T)); }
  WipeOnExit(const WipeOnExit &) = delete;
  WipeOnExit &operator=(const WipeOnExit &) = delete;

 private:
  T *obj_;
};

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_MEMORY_H
