// input_reader.h - reads a fuzz input as a stream of fields. Past the end
// every byte reads as 0, so any input decodes to some call.
#ifndef JVOP_FUZZ_INPUT_READER_H
#define JVOP_FUZZ_INPUT_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz_input {

// require ends the run with a crash report when a checked property fails.
inline void require(bool ok) {
  if (!ok) std::abort();
}

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // int32 reads four bytes, little-endian.
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  // bytes reads a 16-bit little-endian length, then that many bytes (cut to
  // what is left).
  std::vector<uint8_t> bytes() {
    size_t len = byte();
    len |= static_cast<size_t>(byte()) << 8;
    if (len > n) len = n;
    std::vector<uint8_t> out(p, p + len);
    p += len;
    n -= len;
    return out;
  }
};

}  // namespace fuzz_input

#endif  // JVOP_FUZZ_INPUT_READER_H
