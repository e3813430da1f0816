// memory.h - zero-filled working blocks that are wiped on every path out;
// stack locals are wiped with jvop::wiper.
#ifndef JVOP_PQ_DILITHIUM_MEMORY_H
#define JVOP_PQ_DILITHIUM_MEMORY_H

#include <cstddef>
#include <cstdlib>

#include "common/secure_wipe.h"
#include "pq/dilithium/poly.h"

namespace dilithium {

// PolyBlock owns count zero-filled polynomials from calloc; get() is null
// when the allocation failed. The destructor wipes and frees the block.
class PolyBlock {
 public:
  explicit PolyBlock(size_t count)
      : p_(static_cast<poly *>(std::calloc(count, sizeof(poly)))), count_(count) {}
  ~PolyBlock() {
    if (p_ != nullptr) {
      jvop::secure_wipe(p_, count_ * sizeof(poly));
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

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_MEMORY_H
