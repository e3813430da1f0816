// stubs.h - the call stubs: the one place that reads a core library's table.
//
// A stub for word W takes the library binding held in a handle slot and the
// caller's arguments. It reads the library context from the binding, the
// table from the context and word W from the table, and calls the entry in
// context form (context first) or plain form. A null context or a null word
// gives the operation's fallback: -2 converted to an integer result, null for
// a pointer result, nothing for void. Three dependent loads, two tests, one
// indirect call; nothing is copied, locked, written or traced.
#ifndef JVOP_API_STUBS_H
#define JVOP_API_STUBS_H

#include <type_traits>

#include "common/handle.h"
#include "jvop/core_abi.h"

namespace api {

enum class Form { PLAIN, CTX };

// Which stub set: slot 0 holds the secondary library, slot 1 the primary.
inline constexpr int kSecondary = 0;
inline constexpr int kPrimary = 1;

template <typename R>
inline R fallback() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-2);
  }
}

// The random-seed word is the one entry whose form depends on the stub set.
template <int Slot, int W, Form F>
inline constexpr Form kFormOf =
    (W == ZYN_W_RANDOM_SEED) ? (Slot == kSecondary ? Form::CTX : Form::PLAIN)
                             : F;

template <int Slot, int W, Form F, typename R, typename... A>
inline R stub(const lib_binding *b, A... a) {
  static_assert(W % 2 == 1 && W >= 1 && W < ZYN_CORE_TABLE_WORDS);
  static_assert(W != ZYN_W_RESERVED && W != ZYN_W_SET_VALUE && W != ZYN_W_ATTACH,
                "words 3, 5 and 9 have no stub");
  static_assert(Slot == kSecondary || W <= ZYN_CORE_PRIMARY_LAST_WORD,
                "the primary library's table is never read past word 561");
  void *ctx = b->context;
  if (ctx == nullptr) return fallback<R>();
  void *const *table = *static_cast<void *const *const *>(ctx);
  void *entry = table[W];
  if (entry == nullptr) return fallback<R>();
  if constexpr (kFormOf<Slot, W, F> == Form::CTX) {
    return reinterpret_cast<R (*)(void *, A...)>(entry)(ctx, a...);
  } else {
    return reinterpret_cast<R (*)(A...)>(entry)(a...);
  }
}

}  // namespace api

#endif  // JVOP_API_STUBS_H
