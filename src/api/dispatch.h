// dispatch.h - how an exported operation picks a handle slot.
//
// first-available (has a result): slot 0 if bound, else slot 1, else -2/null.
// every-available (no result): slot 0 if bound, then slot 1 if bound.
// slot-0-only (words 563 ... 609, secondary library only): slot 0, else
//   -3/null/nothing; a null handle gives -2/null/nothing.
#ifndef JVOP_API_DISPATCH_H
#define JVOP_API_DISPATCH_H

#include <type_traits>

#include "api/stubs.h"

namespace api {

inline constexpr int kFirstSecondaryOnlyWord = 563;

enum class Kind { FIRST_AVAILABLE, EVERY_AVAILABLE, SLOT0_ONLY };

template <int W, typename R>
inline constexpr Kind kKindOf = W >= kFirstSecondaryOnlyWord ? Kind::SLOT0_ONLY
                                : std::is_void_v<R>          ? Kind::EVERY_AVAILABLE
                                                             : Kind::FIRST_AVAILABLE;

template <typename R>
inline R not_offered() {
  if constexpr (std::is_void_v<R> || std::is_pointer_v<R>) {
    return fallback<R>();
  } else {
    return static_cast<R>(-3);
  }
}

template <int W, Form F, typename R, typename... A>
inline R dispatch(const zyn_handle_st *h, A... a) {
  if (h == nullptr) return fallback<R>();
  if constexpr (kKindOf<W, R> == Kind::SLOT0_ONLY) {
    if (const lib_binding *b = h->slot[0]) return stub<kSecondary, W, F, R>(b, a...);
    return not_offered<R>();
  } else if constexpr (kKindOf<W, R> == Kind::EVERY_AVAILABLE) {
    if (const lib_binding *b = h->slot[0]) stub<kSecondary, W, F, R>(b, a...);
    if (const lib_binding *b = h->slot[1]) stub<kPrimary, W, F, R>(b, a...);
  } else {
    if (const lib_binding *b = h->slot[0]) return stub<kSecondary, W, F, R>(b, a...);
    if (const lib_binding *b = h->slot[1]) return stub<kPrimary, W, F, R>(b, a...);
    return fallback<R>();
  }
}

}  // namespace api

#endif  // JVOP_API_DISPATCH_H
