// table.cc - the function tables, expanded from the slot map.
//
// Each row of zyn_slots.def becomes one word:
//   t[W] = entry<R (*)(PARAMS)>(&NAME)            plain form
//   t[W] = entry<R (*)(void *, PARAMS)>(&NAME)    context form
// NAME is looked up from inside namespace impl (impl::approved for the
// approved table): a wrapper declared there hides OpenSSL's function of the
// same name, otherwise OpenSSL's own function is taken. Converting &NAME to
// the row's function-pointer type selects the overload and fails to compile
// unless the prototype is exactly the slot map's, so every entry is checked.
// An OpenSSL object-like macro (EVP_MD_size -> EVP_MD_get_size) expands to
// its successor here by itself.
#include <type_traits>

#include "core/core.h"

namespace impl {

// A row whose meaning cannot be defined soundly is declared as not offered:
// its word stays null and the shim answers the fallback.
struct NotOffered {};
inline constexpr NotOffered OS_helpers{};

namespace {

template <typename Fn>
void *entry(std::type_identity_t<Fn> fn) {
  static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>);
  return reinterpret_cast<void *>(fn);
}
template <typename Fn>
void *entry(const NotOffered *) {
  return nullptr;
}

}  // namespace

#define CORE_UNPAREN(...) __VA_ARGS__
#define CORE_FN_PLAIN(R, ...) R (*)(__VA_ARGS__)
#define CORE_FN_CTX(R, ...) R (*)(void *__VA_OPT__(, ) __VA_ARGS__)

void fill_normal(void **t);
void fill_normal(void **t) {
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) \
  t[W] = entry<CORE_FN_##FORM(R, CORE_UNPAREN PARAMS)>(&NAME);
#define ZYN_OP0(W, FORM, R, NAME) t[W] = entry<CORE_FN_##FORM(R)>(&NAME);
#include "jvop/zyn_slots.def"
}

namespace approved {
void fill_approved(void **t);
void fill_approved(void **t) {
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) \
  t[W] = entry<CORE_FN_##FORM(R, CORE_UNPAREN PARAMS)>(&NAME);
#define ZYN_OP0(W, FORM, R, NAME) t[W] = entry<CORE_FN_##FORM(R)>(&NAME);
#include "jvop/zyn_slots.def"
}
}  // namespace approved

}  // namespace impl

namespace core {
namespace {

struct Tables {
  void *normal[kSecondaryWords] = {};
  void *approved[kSecondaryWords] = {};
  Tables() {
    impl::fill_normal(normal);
    impl::approved::fill_approved(approved);
  }
};

const Tables &tables() {
  static const Tables t;
  return t;
}

}  // namespace

void *const *normal_table() { return tables().normal; }
void *const *approved_table() { return tables().approved; }

int offered_operations(void *const *table, int last_word) {
  int n = 0;
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) n += (W <= last_word && table[W] != nullptr);
#define ZYN_OP0(W, FORM, R, NAME) n += (W <= last_word && table[W] != nullptr);
#include "jvop/zyn_slots.def"
  return n;
}

}  // namespace core
