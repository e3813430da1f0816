// kat.h - the known-answer transcript of one mode, in the text form of the
// post-quantum KAT response files.
#ifndef JVOP_TESTS_DILITHIUM_KAT_H
#define JVOP_TESTS_DILITHIUM_KAT_H

#include <cstdint>
#include <string>

namespace dilithium_test {

// kat_transcript seeds the DRBG with the bytes 0 ... 47, draws for each of
// `count` records a 48-byte seed and a message of 33 (i + 1) bytes, then per
// record reseeds the DRBG with its seed and runs key generation, signing and
// verification. It returns the records as
//   "count = i\nseed = ..\nmlen = ..\nmsg = ..\npk = ..\nsk = ..\nsmlen = ..\nsm = ..\n\n"
// after a first line "# <mode name>\n\n" (hex in upper case). A failing
// operation makes the text end in a line starting with "error".
std::string kat_transcript(uint32_t mode, uint32_t count);

}  // namespace dilithium_test

#endif  // JVOP_TESTS_DILITHIUM_KAT_H
