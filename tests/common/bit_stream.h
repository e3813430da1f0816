// bit_stream.h - plain, bit-by-bit access to the little-endian bit streams
// the packing formats use, as an independent reading of what the packers
// write.
#ifndef JVOP_TESTS_COMMON_BIT_STREAM_H
#define JVOP_TESTS_COMMON_BIT_STREAM_H

#include <cstddef>
#include <cstdint>

namespace test_common {

// stream_field returns field j of width w (at most 32): stream bits w*j to
// w*j + w - 1, where stream bit i is bit i % 8 of byte i / 8 and the first
// bit of a field is its lowest.
inline uint32_t stream_field(const uint8_t *s, std::size_t j, unsigned w) {
  uint32_t v = 0;
  for (unsigned b = 0; b < w; ++b) {
    const std::size_t bit = w * j + b;
    v |= uint32_t{(s[bit / 8] >> (bit % 8)) & 1u} << b;
  }
  return v;
}

// set_stream_field writes the low w bits of v as field j, leaving every other
// bit of the stream as it was.
inline void set_stream_field(uint8_t *s, std::size_t j, unsigned w, uint32_t v) {
  for (unsigned b = 0; b < w; ++b) {
    const std::size_t bit = w * j + b;
    const unsigned mask = 1u << (bit % 8);
    s[bit / 8] = static_cast<uint8_t>(((v >> b) & 1u) != 0 ? s[bit / 8] | mask
                                                           : s[bit / 8] & ~mask);
  }
}

}  // namespace test_common

#endif  // JVOP_TESTS_COMMON_BIT_STREAM_H
