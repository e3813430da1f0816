// stubs.h - the call stubs and the one reader of a core library's table.
//
// Every read of a core library's function table goes through core_entry: the
// stubs below, which the exported operations and the lifecycle calls use,
// and the loader's attach and set-value steps, which need the entry itself
// to tell a missing entry from the entry's own answer.
//
// A stub for word W takes the library binding held in a handle slot and the
// caller's arguments. It reads the entry through core_entry and calls it in
// context form (context first) or plain form. A missing context, table or
// word gives the operation's fallback: -2 converted to an integer result,
// null for a pointer result, nothing for void. Three dependent loads, three
// tests, one indirect call; nothing is copied, locked, written or traced.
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

// core_entry returns word W of the function table of library context ctx, or
// null when ctx is null, its first word (the table pointer) is null, or the
// word itself is null. A core library may hand out a context without a
// table; nothing else about the context is trusted either.
template <int W>
inline void *core_entry(const void *ctx) {
  static_assert(W % 2 == 1 && W >= 1 && W < ZYN_CORE_TABLE_WORDS, "odd word of the table");
  if (ctx == nullptr) return nullptr;
  void *const *table = *static_cast<void *const *const *>(ctx);
  if (table == nullptr) return nullptr;
  return table[W];
}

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
inline constexpr Form kFormOf = (W == ZYN_W_RANDOM_SEED)
                                    ? (Slot == kSecondary ? Form::CTX : Form::PLAIN)
                                    : F;

template <int Slot, int W, Form F, typename R, typename... A>
inline R stub(const lib_binding *b, A... a) {
  static_assert(W != ZYN_W_RESERVED && W != ZYN_W_SET_VALUE && W != ZYN_W_ATTACH,
                "words 3, 5 and 9 have no stub");
  static_assert(Slot == kSecondary || W <= ZYN_CORE_PRIMARY_LAST_WORD,
                "the primary library's table is never read past word 561");
  void *ctx = b->context;
  void *entry = core_entry<W>(ctx);
  if (entry == nullptr) return fallback<R>();
  if constexpr (kFormOf<Slot, W, F> == Form::CTX) {
    return reinterpret_cast<R (*)(void *, A...)>(entry)(ctx, a...);
  } else {
    return reinterpret_cast<R (*)(A...)>(entry)(a...);
  }
}

// call_slot calls word W through the stub set of a slot known only at run
// time (0 secondary, 1 primary): the lifecycle calls and the loader, which
// serve both libraries with one piece of code.
template <int W, Form F, typename R, typename... A>
inline R call_slot(int slot, const lib_binding *b, A... a) {
  if (slot == kSecondary) return stub<kSecondary, W, F, R>(b, a...);
  return stub<kPrimary, W, F, R>(b, a...);
}

}  // namespace api

#endif  // JVOP_API_STUBS_H
