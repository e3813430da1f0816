// scratch_stack.h - runs a function on a stack of the test's own, so that a
// test can afterwards look through everything that function left behind on
// its (now dead) stack frames: secrets that were not wiped.
#ifndef JVOP_TESTS_COMMON_SCRATCH_STACK_H
#define JVOP_TESTS_COMMON_SCRATCH_STACK_H

#include <ucontext.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define JVOP_SCRATCH_STACK_VALGRIND 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace test_stack {

// ScratchStack is a 1 MiB stack filled with a pattern before each run.
class ScratchStack {
 public:
  static constexpr size_t kSize = size_t{1} << 20;

  ScratchStack() : mem_(kSize) {}

  // run calls fn on this stack and returns when fn has returned.
  void run(const std::function<void()> &fn) {
    std::fill(mem_.begin(), mem_.end(), uint8_t{0x5C});
    fn_ = &fn;
    ucontext_t here, there;
    getcontext(&there);
    there.uc_stack.ss_sp = mem_.data();
    there.uc_stack.ss_size = mem_.size();
    there.uc_link = &here;
    makecontext(&there, reinterpret_cast<void (*)()>(&ScratchStack::trampoline), 0);
    current_ = this;
#ifdef JVOP_SCRATCH_STACK_VALGRIND
    const unsigned id = VALGRIND_STACK_REGISTER(mem_.data(), mem_.data() + mem_.size());
#endif
    swapcontext(&here, &there);
#ifdef JVOP_SCRATCH_STACK_VALGRIND
    VALGRIND_STACK_DEREGISTER(id);
    // The dead frames are undefined to memcheck; their bytes are what the
    // test looks at.
    (void)VALGRIND_MAKE_MEM_DEFINED(mem_.data(), mem_.size());
#endif
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(mem_.data(), mem_.size());
#endif
  }

  // contains says whether the needle's bytes appear anywhere on the stack.
  bool contains(const uint8_t *needle, size_t n) const {
    return std::search(mem_.begin(), mem_.end(), needle, needle + n) != mem_.end();
  }

  // used is how many bytes at the top of the stack fn's frames reached.
  size_t used() const {
    size_t i = 0;
    while (i < mem_.size() && mem_[i] == 0x5C) ++i;
    return mem_.size() - i;
  }

 private:
  static void trampoline() { (*current_->fn_)(); }

  std::vector<uint8_t> mem_;
  const std::function<void()> *fn_ = nullptr;
  static inline ScratchStack *current_ = nullptr;
};

}  // namespace test_stack

#endif  // JVOP_TESTS_COMMON_SCRATCH_STACK_H
