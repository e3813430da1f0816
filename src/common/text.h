// text.h - bounded copies of texts into fixed fields.
#ifndef JVOP_COMMON_TEXT_H
#define JVOP_COMMON_TEXT_H

#include <cstddef>
#include <cstring>

namespace jvop {

// copy_cut copies at most max_chars characters of src into dst and always
// terminates it, so dst must hold max_chars + 1 bytes. src is read no
// further than max_chars characters.
inline void copy_cut(char *dst, const char *src, std::size_t max_chars) {
  std::size_t n = strnlen(src, max_chars);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace jvop

#endif  // JVOP_COMMON_TEXT_H
