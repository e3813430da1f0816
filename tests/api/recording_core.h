// recording_core.h - a fake core library whose every table word records its call.
//
// The tables are expanded from the slot map with the same X-macro as the
// exports: word W of fake library L holds an entry with exactly the parameter
// list the export of W forwards (plus the library context in context form). It
// logs (L, W, whether a context came first, the context, every argument as a
// 64-bit word) and answers a value that names L and W, so a test can tell which
// library answered and that the result came back unchanged.
//
// Tables live in GuardedTable: the word after the last one is on a page that
// cannot be read, so a stub that reads past the end of a table crashes.
#ifndef JVOP_TESTS_API_RECORDING_CORE_H
#define JVOP_TESTS_API_RECORDING_CORE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <vector>

#include "api/stubs.h"
#include "common/handle.h"
#include "jvop/core_abi.h"
#include "jvop/zyn.h"

namespace fake {

// to_word widens an argument or result to 64 bits for comparison.
template <typename T>
uint64_t to_word(T v) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v));
  } else {
    return static_cast<uint64_t>(v);
  }
}

// answer is what word w of fake library lib returns: distinct per library and
// word, and using the full width of 64-bit result types.
template <typename R>
R answer(int lib, int w) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(uintptr_t{0xa5000000} + uintptr_t(lib) * 0x100000 +
                               uintptr_t(w) * 0x10);
  } else if constexpr (sizeof(R) >= 8) {
    return static_cast<R>((uint64_t(lib) + 1) << 40 | uint64_t(w));
  } else {
    return static_cast<R>(1000 * (lib + 1) + w);
  }
}

struct Call {
  int lib;
  int w;
  bool with_context;
  const void *context;
  std::vector<uint64_t> args;
};

inline std::vector<Call> &calls() {
  static std::vector<Call> log;
  return log;
}

// on_call, when set, runs inside every recorded entry (after logging), so a
// test can change the handle while a library is being called.
inline std::function<void(int lib, int w)> &on_call() {
  static std::function<void(int, int)> hook;
  return hook;
}

template <int Lib, int W, typename Sig>
struct Entry;

// Sig is the export's type, ZYN_HANDLE * followed by the forwarded parameters.
template <int Lib, int W, typename R, typename... A>
struct Entry<Lib, W, R (*)(ZYN_HANDLE *, A...)> {
  static R plain(A... a) {
    calls().push_back({Lib, W, false, nullptr, {to_word(a)...}});
    if (on_call()) on_call()(Lib, W);
    return answer<R>(Lib, W);
  }
  static R with_context(void *ctx, A... a) {
    calls().push_back({Lib, W, true, ctx, {to_word(a)...}});
    if (on_call()) on_call()(Lib, W);
    return answer<R>(Lib, W);
  }
};

template <int Lib, int W, api::Form F, typename Sig>
void put(void **table, int last_word) {
  if (W > last_word) return;
  using E = Entry<Lib, W, Sig>;
  if constexpr (F == api::Form::CTX) {
    table[W] = reinterpret_cast<void *>(&E::with_context);
  } else {
    table[W] = reinterpret_cast<void *>(&E::plain);
  }
}

// fill puts a recording entry for every operation of the slot map up to
// last_word into table.
template <int Lib>
void fill(void **table, int last_word) {
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) \
  put<Lib, W, api::Form::FORM, decltype(&ZYN_##NAME)>(table, last_word);
#define ZYN_OP0(W, FORM, R, NAME) \
  put<Lib, W, api::Form::FORM, decltype(&ZYN_##NAME)>(table, last_word);
#include "jvop/zyn_slots.def"
}

// GuardedTable is a zero-filled table of `words` pointer-sized words that ends
// right before an unreadable page.
class GuardedTable {
 public:
  explicit GuardedTable(std::size_t words) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = words * sizeof(void *);
    readable_ = (bytes + page - 1) / page * page;
    size_ = readable_ + page;
    void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<char *>(p);
    if (mprotect(base_ + readable_, page, PROT_NONE) != 0) std::abort();
    words_ = reinterpret_cast<void **>(base_ + readable_ - bytes);
  }
  ~GuardedTable() { munmap(base_, size_); }
  GuardedTable(const GuardedTable &) = delete;
  GuardedTable &operator=(const GuardedTable &) = delete;

  void **words() const { return words_; }

 private:
  char *base_ = nullptr;
  std::size_t readable_ = 0;
  std::size_t size_ = 0;
  void **words_ = nullptr;
};

// Library is a library context: its first word points at the function table.
struct Library {
  void *const *table;
};

}  // namespace fake

#endif  // JVOP_TESTS_API_RECORDING_CORE_H
